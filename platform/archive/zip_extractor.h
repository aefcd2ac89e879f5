#pragma once
// ZIP extraction with an optional password (traditional PKWARE or AES), through libzip.
// Nothing is ever written outside the destination folder: an archive with an absolute entry
// name, a ".." segment, a backslash or a link (or any entry that is neither a file nor a
// folder) is refused as a whole before anything is written.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/result.h"

namespace platform::archive {

struct ExtractOptions {
    // Used for every encrypted entry; never written to a message.
    std::optional<std::string> password;
    // Replace files that already exist in the destination; otherwise such an entry fails.
    bool overwrite = true;
};

// Extracts every entry of `archive` into `destination` (created when missing). On a failure
// half-way (a wrong password, a damaged entry) the entries already written stay: callers
// extract into a folder of their own and remove it. The error reads like
// "model.fbx: Wrong password provided".
Status extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination,
                  const ExtractOptions& options = {});

}  // namespace platform::archive
