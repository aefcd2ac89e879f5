#include "platform/storage/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>

namespace platform::storage {

namespace fs = std::filesystem;

bool isOutOfSpace(const fs::path& path) {
    fs::path existing = path;
    std::error_code ec;
    while (!existing.empty() && !fs::exists(existing, ec)) {
        if (existing == existing.parent_path()) break;
        existing = existing.parent_path();
    }
    struct statvfs info {};
    if (existing.empty() || ::statvfs(existing.c_str(), &info) != 0) return false;
    return info.f_bavail == 0;
}

Error explainWriteFailure(const Error& error, const fs::path& folder) {
    // Our file helpers carry the errno in the "file" domain; FFmpeg reports it negated.
    const bool saysSo = (error.domain == "file" && error.code == ENOSPC) || error.code == -ENOSPC ||
                        error.message.find("No space left on device") != std::string::npos;
    if (!saysSo && !isOutOfSpace(folder)) return error;
    // A message error: it reads the same in a log line and to the person who asked.
    Error full("No space left on device in " + folder.string());
    full.code = ENOSPC;
    return full;
}

}  // namespace platform::storage
