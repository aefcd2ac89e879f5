#include "platform/ui/draw/text/localized_strings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/storage/app_folders.h"

namespace platform::ui {

Result<LocalizedStrings> LocalizedStrings::load(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return fail(Error("cannot read " + path.string()));
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return fail(Error(path.string() + " is no JSON object"));
    std::map<std::string, std::string> texts;
    for (auto& [key, value] : json.items())
        if (value.is_string()) texts.emplace(key, value.get<std::string>());
    return LocalizedStrings(std::move(texts));
}

std::string LocalizedStrings::text(const std::string& key) const {
    auto it = texts_.find(key);
    return it == texts_.end() ? key : it->second;
}

namespace {

// The table in use; `loadedFrom` names the resources folder of a table loaded on first use
// (none for an installed one), so that a table loaded before the folder moved is read again.
struct Strings {
    std::shared_ptr<const LocalizedStrings> current;
    std::optional<std::filesystem::path> loadedFrom;
};

Strings& strings() {
    static Strings state;
    return state;
}

}  // namespace

void installLocalizedStrings(std::shared_ptr<const LocalizedStrings> table) {
    strings().current = std::move(table);
    strings().loadedFrom.reset();
}

std::string localized(const std::string& key) {
    Strings& state = strings();
    // A reference: every AppFolders value stays alive for the process.
    const std::filesystem::path& resources = storage::AppFolders::current().resources;
    if (!state.current || (state.loadedFrom && *state.loadedFrom != resources)) {
        auto loaded = LocalizedStrings::load(resources / "Localizable.json");
        state.current = std::make_shared<const LocalizedStrings>(
            loaded.ok() ? std::move(loaded).value() : LocalizedStrings());
        state.loadedFrom = resources;
    }
    return state.current->text(key);
}

}  // namespace platform::ui
