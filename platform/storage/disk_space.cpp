#include "platform/storage/disk_space.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace platform::storage {

namespace fs = std::filesystem;

namespace {

// ENOSPC or EDQUOT when the error says the write failed for one of them; else 0.
int fullDiskCause(const Error& error) {
    for (int cause : {ENOSPC, EDQUOT}) {
        // Our file helpers carry the errno in the "file" domain; FFmpeg reports it negated.
        if ((error.domain == "file" && error.code == cause) || error.code == -cause ||
            error.message.find(std::strerror(cause)) != std::string::npos) {
            return cause;
        }
    }
    return 0;
}

}  // namespace

Error explainWriteFailure(const Error& error, const fs::path& folder) {
    const int cause = fullDiskCause(error);
    if (cause == 0) return error;
    // A message error: it reads the same in a log line and to the person who asked.
    Error full(std::string(std::strerror(cause)) + " in " + folder.string());
    full.code = cause;
    return full;
}

}  // namespace platform::storage
