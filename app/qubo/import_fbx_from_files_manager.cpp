/*
 * Unpacks a picked ZIP into the avatar's folder and takes the first top-level entry whose name
 * lacks "MACOSX". It moves that entry's model_T.fbx up to folder/model_T.fbx, deletes the entry,
 * and saves a finished record only if the model is then present. Each failing step returns its
 * status through printed, which logs the status first.
 */
#include "app/qubo/import_fbx_from_files_manager.h"

#include <cstdio>

#include "app/avatars/avatar_manager.h"
#include "app/core/filer.h"
#include "platform/archive/zip_extractor.h"
#include "platform/storage/files.h"

namespace korvane {

namespace storage = platform::storage;

namespace {

platform::Status printed(platform::Status status) {
    if (!status) {
        std::printf("error %s\n", status.error().describe().c_str());
        std::fflush(stdout);
    }
    return status;
}

}  // namespace

ImportFBXFromFilesManager::ImportFBXFromFilesManager(std::shared_ptr<AvatarManager> avatarManager)
    : avatarManager_(std::move(avatarManager)) {}

platform::Status ImportFBXFromFilesManager::importModel(
    const std::string& id, const std::filesystem::path& archiveURL) const {
    // The id becomes a folder name, so it is checked as a single path segment before it is joined
    // to the directory.
    if (auto safe = storage::checkSafePathSegment(id, "avatar id"); !safe) return printed(safe);
    const auto folder = avatarsDirectory() / id;
    (void)storage::createFolders(folder);  // a failure shows when the archive is unpacked
    platform::archive::ExtractOptions options;
    // Overwriting lets a second import under the same id replace the files the first import left.
    options.overwrite = true;
    if (auto unpacked = platform::archive::extractZip(archiveURL, folder, options); !unpacked)
        return printed(unpacked);

    auto entries = storage::listFolder(folder);
    if (!entries) return printed(platform::fail(entries.error()));
    for (const auto& entry : *entries) {
        // macOS archivers add a folder of resource forks next to the real content.
        if (entry.filename().string().find("MACOSX") != std::string::npos) continue;
        const auto model = folder / "model_T.fbx";
        if (auto moved = storage::moveReplacing(entry / "model_T.fbx", model); !moved)
            return printed(moved);
        if (auto removed = storage::removeItem(entry); !removed) return printed(removed);
        if (storage::fileExists(model)) avatarManager_->saveAvatar(id, true);
        return {};
    }
    // An archive with no usable top-level entry still returns success, but no record is saved.
    return {};
}

}  // namespace korvane
