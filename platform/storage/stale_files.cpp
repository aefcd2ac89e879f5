/*
 * Finds staged entries by the process id embedded in their names, and removes either those whose
 * process is gone or those of the calling process. stagingOwner parses a name against the known
 * markers. removeStaged lists one folder, filters by prefix and owner, and removes matches with
 * removeItem. The two public functions differ only in the owner test they pass to it.
 */
#include "platform/storage/stale_files.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <functional>
#include <string>

#include "platform/storage/files.h"

namespace platform::storage {

namespace fs = std::filesystem;

namespace {

// The process id at the start of `text`, ended by "-" or the end of the name.
std::optional<pid_t> leadingProcessId(std::string_view text) {
    pid_t pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // At least one digit must be read and the id must be positive.
    if (error != std::errc() || end == text.data() || pid <= 0) return std::nullopt;
    // Only "-" or the end of the text may follow the digits: "12ab" yields none, "12-99" yields
    // 12.
    if (end != text.data() + text.size() && *end != '-') return std::nullopt;
    return pid;
}

bool processExists(pid_t pid) {
    // Signal 0 only checks that the process exists. EPERM means a process with that id exists
    // under another user, so it counts as alive.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

Result<size_t> removeStaged(const fs::path& folder, std::string_view prefix,
                            const std::function<bool(pid_t)>& remove) {
    // A missing folder counts as having nothing to remove.
    if (!folderExists(folder)) return size_t{0};
    auto entries = listFolder(folder);
    if (!entries) return fail(entries.error());
    size_t removed = 0;
    for (const auto& entry : *entries) {
        const auto name = entry.filename().string();
        if (!name.starts_with(prefix)) continue;
        auto owner = stagingOwner(name);
        if (!owner || !remove(*owner)) continue;
        // An entry that cannot be removed is skipped and not counted; the loop goes on.
        if (removeItem(entry)) ++removed;
    }
    return removed;
}

}  // namespace

std::optional<pid_t> stagingOwner(std::string_view name) {
    constexpr std::string_view kFolderPrefix = "extract-";
    // Extract folders carry the id right after the prefix at the start of the name.
    if (name.starts_with(kFolderPrefix)) return leadingProcessId(name.substr(kFolderPrefix.size()));
    // A download is staged next to its destination under the destination's own name.
    constexpr std::string_view kDownloadMarker = ".download-";
    // Every occurrence of the marker is tried, so an earlier one without an id does not hide a
    // later one: "a.download-x.download-42-1" yields 42.
    for (size_t at = name.find(kDownloadMarker); at != std::string_view::npos;
         at = name.find(kDownloadMarker, at + 1)) {
        if (auto pid = leadingProcessId(name.substr(at + kDownloadMarker.size()))) return pid;
    }
    // The remaining markers count only in hidden names: ".b.json.staged-1234-77" yields 1234,
    // while "b.json.staged-1234-77" yields none.
    if (!name.starts_with(".")) return std::nullopt;
    constexpr std::array<std::string_view, 4> kMarkers = {".partial-", ".staged-", ".saving-",
                                                          ".tmp-"};
    for (auto marker : kMarkers) {
        for (size_t at = name.find(marker); at != std::string_view::npos;
             at = name.find(marker, at + 1)) {
            if (auto pid = leadingProcessId(name.substr(at + marker.size()))) return pid;
        }
    }
    return std::nullopt;
}

Result<size_t> removeStaleStagedFiles(const fs::path& folder, std::string_view prefix) {
    const pid_t self = ::getpid();
    // An entry is removed only when its owner is another process that no longer exists.
    return removeStaged(folder, prefix,
                        [self](pid_t owner) { return owner != self && !processExists(owner); });
}

Result<size_t> removeOwnStagedFiles(const fs::path& folder, std::string_view prefix) {
    const pid_t self = ::getpid();
    return removeStaged(folder, prefix, [self](pid_t owner) { return owner == self; });
}

}  // namespace platform::storage
