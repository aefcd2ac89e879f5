#pragma once
// Reads a ZIP archive back for assertions: entry names in archive order with their bytes,
// and a writer of raw archives with hostile entries (links, "..", absolute names).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

struct ZipContent {
    std::string name;
    std::string data;
    bool isDirectory = false;
};

// None when the file is not a readable archive.
std::optional<std::vector<ZipContent>> readZipContents(const std::filesystem::path& path);

struct RawZipEntry {
    std::string name;
    std::string data;
    bool symlink = false;  // stored as a Unix symbolic link whose target is `data`
};
// Writes entries exactly as named, without any check (for refusal tests).
bool writeRawZip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries);

}  // namespace korvane::test
