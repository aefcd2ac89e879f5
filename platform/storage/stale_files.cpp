#include "platform/storage/stale_files.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "platform/storage/files.h"

namespace platform::storage {

namespace fs = std::filesystem;

std::optional<long> stagedFileOwner(std::string_view name, std::string_view marker) {
    if (marker.empty()) return std::nullopt;
    const size_t at = name.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = name.substr(at + marker.size());
    long pid = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc() || end == rest.data() || pid <= 0) return std::nullopt;
    if (end != rest.data() + rest.size() && *end != '-') return std::nullopt;
    return pid;
}

bool processIsRunning(long pid) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;  // it exists, but belongs to someone else
}

Result<size_t> removeStaleStagedFiles(const fs::path& folder, std::string_view marker) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return size_t{0};
    auto entries = listFolder(folder);
    if (!entries) return fail(entries.error());
    size_t removed = 0;
    std::optional<Error> firstError;
    for (const auto& entry : *entries) {
        auto owner = stagedFileOwner(entry.filename().string(), marker);
        if (!owner || processIsRunning(*owner)) continue;
        if (auto gone = removeItem(entry); !gone) {
            if (!firstError) firstError = gone.error();
            continue;
        }
        ++removed;
    }
    if (firstError) return fail(*firstError);
    return removed;
}

}  // namespace platform::storage
