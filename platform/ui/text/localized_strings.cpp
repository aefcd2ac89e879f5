/*
 * Loads a flat JSON object of key-to-text pairs into a LocalizedStrings table and answers lookups
 * with the text, or with the key itself when it is missing. One shared table is either installed
 * explicitly or, on the first call to localized, loaded from Localizable.json in the app's
 * resources. A failed load installs an empty table, so every later lookup returns its key.
 */
#include "platform/ui/text/localized_strings.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/storage/app_folders.h"

namespace platform::ui {

Result<LocalizedStrings> LocalizedStrings::load(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return fail(Error("cannot read " + path.string()));
    // With exceptions turned off, malformed input yields a discarded value instead of throwing.
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return fail(Error(path.string() + " is no JSON object"));
    std::map<std::string, std::string> texts;
    // Only string values are kept; numbers, arrays and nested objects under a key are skipped.
    for (auto& [key, value] : json.items())
        if (value.is_string()) texts.emplace(key, value.get<std::string>());
    return LocalizedStrings(std::move(texts));
}

std::string LocalizedStrings::text(const std::string& key) const {
    auto it = texts_.find(key);
    return it == texts_.end() ? key : it->second;
}

namespace {

std::shared_ptr<const LocalizedStrings>& installed() {
    static std::shared_ptr<const LocalizedStrings> strings;
    return strings;
}

}  // namespace

void installLocalizedStrings(std::shared_ptr<const LocalizedStrings> strings) {
    installed() = std::move(strings);
}

std::string localized(const std::string& key) {
    // The first lookup with nothing installed loads the table once and keeps it, even when empty.
    if (!installed()) {
        auto loaded =
            LocalizedStrings::load(storage::AppFolders::current().resources / "Localizable.json");
        installed() = std::make_shared<const LocalizedStrings>(
            loaded.ok() ? std::move(loaded).value() : LocalizedStrings());
    }
    return installed()->text(key);
}

}  // namespace platform::ui
