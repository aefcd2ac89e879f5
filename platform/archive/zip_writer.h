#pragma once
// ZIP creation from in-memory entries (libzip): entries are written in their order, deflated
// at the library's default level, without folder entries and without password. The archive
// is assembled in memory and appears at its address whole or not at all (a StagedFile).

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace platform::archive {

struct ZipEntry {
    std::string name;  // relative, "/"-separated ("body/00001.jpg")
    std::vector<unsigned char> data;
    std::chrono::system_clock::time_point modified = std::chrono::system_clock::now();
};

// Writes the archive at `path`, replacing a file there. Entry names must be relative paths
// of plain segments; anything else is refused before a byte is written.
Status writeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// Writes an archive of everything below `folder` at `path`, replacing a file there: one entry
// per folder ("body/") and per regular file ("body/rgb.mp4"), named by its path relative to
// `folder` (which is not an entry itself), in name order, stored without compression. File
// contents are read from disk while the archive is written, never held in memory. Links and
// other special files are left out, and so are staged entries (the private, unfinished files
// of platform/storage/stale_files.h, a live writer's or a dead one's): they are not content.
// Like writeZip, the archive appears whole or not at all.
Status writeStoredZipOfFolder(const std::filesystem::path& path,
                              const std::filesystem::path& folder);

}  // namespace platform::archive
