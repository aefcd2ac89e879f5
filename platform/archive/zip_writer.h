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

}  // namespace platform::archive
