/*
 * Checks that a path is a regular file with a .zip extension and a ZIP signature. It then hands
 * the file to the importer under an id from makeId, or a random UUID, and returns that id or the
 * first failure.
 */
#include "app/avatars/avatar_archive_import.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "app/core/uuid.h"

namespace korvane {

namespace {

bool looksLikeZip(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // The extension is lowercased first, so "Avatar.ZIP" passes the extension check too.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".zip") return false;
    std::ifstream in(file, std::ios::binary);
    std::array<char, 4> signature{};
    // A file shorter than four bytes fails this read and is rejected.
    if (!in.read(signature.data(), signature.size())) return false;
    // A local file header, or the end record of an empty archive.
    return signature == std::array<char, 4>{'P', 'K', 3, 4} ||
           signature == std::array<char, 4>{'P', 'K', 5, 6};
}

}  // namespace

platform::Result<std::string> importAvatarArchive(const ImportFBXFromFilesManager& importer,
                                                  const std::filesystem::path& file,
                                                  const std::function<std::string()>& makeId) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return platform::fail(platform::Error("not a file: " + file.string()));
    }
    if (!looksLikeZip(file)) {
        return platform::fail(
            platform::Error("only a ZIP archive can be imported: " + file.filename().string()));
    }
    // An empty makeId function falls back to a random UUID string.
    const std::string id = makeId ? makeId() : Uuid::random().uuidString();
    if (auto imported = importer.importModel(id, file); !imported) {
        return platform::fail(imported.error());
    }
    return id;
}

}  // namespace korvane
