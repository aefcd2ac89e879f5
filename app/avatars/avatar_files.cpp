/*
 * Builds an avatar's folder path under the avatars directory and rejects identifiers that are not
 * a single safe path segment.
 */
#include "app/avatars/avatar_files.h"

#include "app/core/filer.h"
#include "platform/storage/files.h"

namespace korvane {

std::optional<std::filesystem::path> avatarFolder(const std::string& identifier) {
    if (!platform::storage::isSafePathSegment(identifier)) return std::nullopt;
    auto folder = avatarsDirectory() / identifier;
    (void)platform::storage::createFolders(folder);
    return folder;
}

}  // namespace korvane
