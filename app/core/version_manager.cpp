/*
 * Builds a version manager only after both name parts pass the path checks, then joins them into
 * one key. File names are derived from that key: version 0 uses the bare key, and any other
 * version appends "_vN".
 */
#include "app/core/version_manager.h"

#include "platform/storage/files.h"

namespace korvane {

Result<VersionManager> VersionManager::make(int64_t version, OldVersionType oldVersion,
                                            FileFormat fileFormat, const std::string& name,
                                            const std::optional<std::string>& folder, Filer filer) {
    if (auto safe = platform::storage::checkSafePathSegment(name, "asset name"); !safe) {
        return platform::fail(safe.error());
    }
    if (folder) {
        if (auto safe = checkSafeRelativeName(*folder, "asset folder"); !safe)
            return platform::fail(safe.error());
    }
    // For example, folder "dances" and name "abc" give the key "dances/abc", and version 3 then
    // names "dances/abc_v3".
    std::string key = folder ? *folder + "/" + name : name;
    return VersionManager(version, oldVersion, fileFormat, std::move(key), std::move(filer));
}

std::string VersionManager::versionedName() const {
    if (version_ == 0) return key_;
    return key_ + "_v" + std::to_string(version_);
}

std::optional<std::string> VersionManager::outdatedName() const {
    auto* older = std::get_if<OldVersionType::ExistButNotSameAsNew>(&oldVersion_.value);
    if (!older) return std::nullopt;
    if (older->version == 0) return key_;
    return key_ + "_v" + std::to_string(older->version);
}

Result<std::filesystem::path> VersionManager::localURL() const {
    // The outdated file is removed on every lookup, before the current file is checked; a missing
    // outdated path or a removal error is ignored. Only an existing current file counts as found.
    if (auto outdated = outdatedName()) {
        if (auto path = filer_.filePath(*outdated, fileFormat_)) {
            std::error_code ignored;
            std::filesystem::remove(*path, ignored);
        }
    }
    auto name = versionedName();
    auto path = filer_.filePath(name, fileFormat_);
    if (path && platform::storage::fileExists(*path)) return path;
    return platform::fail("Cant find file: " + name + "." + std::string(toString(fileFormat_)) +
                          " on device");
}

}  // namespace korvane
