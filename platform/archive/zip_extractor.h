#pragma once
// ZIP extraction with an optional password (traditional PKWARE or AES), through libzip.
// Nothing is ever written outside the destination folder: an archive with an absolute entry
// name, a ".." segment, a backslash or a link (or any entry that is neither a file nor a
// folder) is refused as a whole before anything is written.
//
// What extraction writes is capped, so a small archive cannot fill the disk: an entry whose
// declared size is over what is left of the cap is refused before a byte of it is written,
// and an entry whose data runs past the cap (its declared size lied) stops there, its file
// removed. The cap is `maxExpansion` times the archive's size, never above `maxTotalBytes`.

#include <cstdint>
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
    // The most all entries together may write: maxExpansion × the archive's size, never
    // more than maxTotalBytes.
    std::uint64_t maxExpansion = 64;
    std::uint64_t maxTotalBytes = std::uint64_t{1} << 30;
};

// The cap for an archive of that size under these options.
std::uint64_t extractionLimit(std::uint64_t archiveBytes, const ExtractOptions& options);

// Extracts every entry of `archive` into `destination` (created when missing). On a failure
// half-way (a wrong password, a damaged entry) the entries already written stay: callers
// extract into a folder of their own and remove it. The error reads like
// "model.fbx: Wrong password provided"; an entry over the cap reads like
// "big.bin: larger than the 64 MiB extraction limit".
Status extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination,
                  const ExtractOptions& options = {});

}  // namespace platform::archive
