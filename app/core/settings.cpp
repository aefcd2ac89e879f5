/*
 * Builds one process-wide Settings on first use from the shipped settings.json, then applies the
 * user's config-folder settings.json over it as a JSON merge patch. Reads go through JSON pointers
 * under the instance's own mutex; the global lock guards only the creation of the instance. A
 * broken shipped file stops the process, while a broken user file is reported and skipped.
 */
#include "app/core/settings.h"

#include <iostream>

#include "app/core/logger.h"
#include "platform/base/fatal.h"
#include "platform/base/result.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/json_file.h"

namespace korvane {

using nlohmann::json;

namespace {

// Guards only the gSettings pointer; the values are guarded by each instance's mutex_.
std::mutex gSettingsMutex;
// Created once and never freed, so references returned by shared() stay valid across reload().
Settings* gSettings = nullptr;

// The user's overrides: a JSON object, or why the file cannot serve as one.
platform::Result<json> readOverrides(const std::filesystem::path& file) {
    return platform::storage::readJsonObjectFile(file);
}

json loadValues() {
    const auto& folders = platform::storage::AppFolders::current();
    auto shipped = platform::storage::readText(folders.resources / "settings.json");
    if (!shipped) platform::fatal("Missing app resource: settings.json");
    // Parsing with exceptions off gives a discarded value on bad JSON, which is checked next.
    json values = json::parse(*shipped, nullptr, false);
    if (values.is_discarded() || !values.is_object())
        platform::fatal("Unreadable app resource: settings.json");
    const auto file = folders.config / "settings.json";
    std::error_code ec;
    // With the error_code form, a missing file, or one whose status cannot be read, means no
    // overrides and no warning.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return values;
    if (auto patch = readOverrides(file)) {
        // In a merge patch, null removes a key, an object merges recursively, and any other value
        // replaces. For example, {"a":{"b":1,"c":2}} patched with {"a":{"c":null}} gives
        // {"a":{"b":1}}.
        values.merge_patch(*patch);
    } else {
        // The person's own file: they are told what is wrong with it, and the app goes on.
        const std::string message = "Ignoring " + file.string() + ": " + patch.error().message +
                                    ". The default settings apply.";
        std::cerr << "korvane: warning: " << message << std::endl;
        appLogger().logToFile(LogLevel::warning, message);
    }
    return values;
}

}  // namespace

Settings& Settings::shared() {
    std::lock_guard lock(gSettingsMutex);
    // The load runs under the global lock, so concurrent first callers load only once.
    if (!gSettings) gSettings = new Settings(loadValues());
    return *gSettings;
}

void Settings::reload() {
    // The files are read before the lock is taken, so shared() is not blocked by file reads, and a
    // fatal load ends before any state changes.
    auto values = loadValues();
    std::lock_guard lock(gSettingsMutex);
    if (!gSettings) {
        gSettings = new Settings(std::move(values));
        return;
    }
    // The values are replaced in place under the instance's lock, so existing references to the
    // instance stay valid.
    std::lock_guard valuesLock(gSettings->mutex_);
    gSettings->values_ = std::move(values);
}

json Settings::value(const std::string& pointer) const {
    std::lock_guard lock(mutex_);
    try {
        json::json_pointer path(pointer);
        // A missing path gives JSON null instead of throwing, so a stored null reads the same as a
        // missing one. A pointer without a leading "/", such as "a/b", throws and is caught below.
        if (!values_.contains(path)) return nullptr;
        return values_.at(path);
    } catch (const json::exception&) {
        return nullptr;  // not a pointer: nothing is stored there
    }
}

std::optional<std::string> Settings::text(const std::string& pointer) const {
    auto found = value(pointer);
    // The check is type-strict: a number 3 read as text gives nullopt, not "3".
    if (!found.is_string()) return std::nullopt;
    return found.get<std::string>();
}

std::optional<double> Settings::number(const std::string& pointer) const {
    auto found = value(pointer);
    if (!found.is_number()) return std::nullopt;
    return found.get<double>();
}

std::optional<bool> Settings::boolean(const std::string& pointer) const {
    auto found = value(pointer);
    if (!found.is_boolean()) return std::nullopt;
    return found.get<bool>();
}

void Settings::merge(const json& patch) {
    std::lock_guard lock(mutex_);
    // Uses the same merge rules as the user's overrides; a later reload() drops whatever was
    // merged here.
    values_.merge_patch(patch);
}

}  // namespace korvane
