#pragma once
// Writes ZIP archives for tests with libzip: plain or encrypted entries, folders, links and
// hostile names, so the extraction can be tried on exactly the archive a case needs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace korvane::test {

struct ZipFixtureEntry {
    enum class Kind { file, folder, link };
    std::string name;     // stored as is ("../x", "/abs" included)
    std::string content;  // a link's target for links
    Kind kind = Kind::file;
    // When set, this entry alone is encrypted (traditional) with this password.
    std::optional<std::string> ownPassword = std::nullopt;
};

enum class ZipEncryption { none, traditional, aes256 };

platform::Status writeZipFixture(const std::filesystem::path& file,
                                 const std::vector<ZipFixtureEntry>& entries,
                                 ZipEncryption encryption = ZipEncryption::none,
                                 const std::string& password = "");

// The usual shape of a catalogue animation archive: the model at the top level, a texture
// in a sub-folder, a nested copy of the model and a "__MACOSX/" resource-fork copy.
std::vector<ZipFixtureEntry> animationArchiveEntries(
    const std::string& modelName = "dance.fbx",
    const std::string& modelContent = "FBX model bytes");

}  // namespace korvane::test
