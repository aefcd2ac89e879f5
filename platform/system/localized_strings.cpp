/*
 * Loads a key-to-text table from a JSON object and answers lookups, falling back to the key.
 * localized() keeps one process-wide table and reloads it when the resources path differs from the
 * one it was read from.
 */
#include "platform/system/localized_strings.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/storage/app_folders.h"

namespace platform::system {

Result<LocalizedStrings> LocalizedStrings::load(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return fail(Error("cannot read " + path.string()));
    // The non-throwing parse: bad JSON becomes a discarded value and is reported as an error, not
    // an exception.
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return fail(Error(path.string() + " is no JSON object"));
    std::map<std::string, std::string> texts;
    // Values that are not strings are skipped, so {"ok": "OK", "n": 3} gives a table holding only
    // "ok".
    for (auto& [key, value] : json.items())
        if (value.is_string()) texts.emplace(key, value.get<std::string>());
    return LocalizedStrings(std::move(texts));
}

std::string LocalizedStrings::text(const std::string& key) const {
    auto it = texts_.find(key);
    return it == texts_.end() ? key : it->second;
}

namespace {

// The table in use and the resources folder it was read from, under one lock.
struct Strings {
    std::mutex mutex;
    std::shared_ptr<const LocalizedStrings> current;
    std::filesystem::path loadedFrom;
};

Strings& strings() {
    static auto* state = new Strings();
    return *state;
}

}  // namespace

std::string localized(const std::string& key) {
    // A reference: every AppFolders value stays alive for the process.
    const std::filesystem::path& resources = storage::AppFolders::current().resources;
    Strings& state = strings();
    std::shared_ptr<const LocalizedStrings> table;
    {
        std::lock_guard lock(state.mutex);
        if (!state.current || state.loadedFrom != resources) {
            auto loaded = LocalizedStrings::load(resources / "Localizable.json");
            // A failed load stores an empty table and still sets loadedFrom, so a missing file is
            // not read again until the folder changes.
            state.current = std::make_shared<const LocalizedStrings>(
                loaded.ok() ? std::move(loaded).value() : LocalizedStrings());
            state.loadedFrom = resources;
        }
        table = state.current;
    }
    // The lookup runs outside the lock on a shared_ptr copy, so a reload on another thread cannot
    // free the table during the lookup.
    return table->text(key);
}

}  // namespace platform::system
