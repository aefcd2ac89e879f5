/*
 * Fetches one catalogue file from blob storage into the versioned cache. make validates the
 * document id and builds the version manager for the local name. start completes at once on a
 * cache hit; otherwise it asks blob storage for the file under a size limit and keeps the task in
 * a token. downloaded writes the bytes under the versioned name, or maps the failure to a
 * catalogue error, and completes on the main loop. cancel stops the task through the token.
 */
#include "app/core/downloads/video_storage_operation.h"

#include "app/core/downloads/catalogue_download.h"
#include "platform/base/bind_weak.h"
#include "platform/cloud/blob_storage.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"

namespace korvane {

using platform::Result;
namespace fs = std::filesystem;

Result<std::shared_ptr<VideoStorageOperation>> VideoStorageOperation::make(
    const std::string& documentId, FileType fileType, const std::optional<std::string>& folder,
    int64_t version, OldVersionType oldVersion) {
    Filer filer(Filer::Directory::caches);
    if (folder)
        (void)filer.createFolder(*folder);  // a folder that cannot be made fails the write later
    // Only the local name carries the prefix: id "abc" of a sound becomes "sound_abc", while the
    // remote reference still uses "abc".
    std::string localName = fileType == FileType::sound ? "sound_" + documentId : documentId;
    // The id must be a single safe segment, so "a/b" is rejected even though `folder` may contain
    // '/'.
    if (auto safe = platform::storage::checkSafePathSegment(documentId, "document id"); !safe) {
        return platform::fail(safe.error());
    }
    auto versionManager =
        VersionManager::make(version, oldVersion, fileFormatOf(fileType), localName, folder, filer);
    if (!versionManager) return platform::fail(versionManager.error());
    // The constructor is private, so an instance exists only in a shared_ptr.
    return std::shared_ptr<VideoStorageOperation>(
        new VideoStorageOperation(filer, documentId, std::move(*versionManager), fileType));
}

void VideoStorageOperation::start(Completion completion) {
    if (auto cached = versionManager_.localURL()) {
        completion(cached);
        return;
    }
    // The remote reference is built from the file type and the bare id, and the download stops at
    // kCatalogueDownloadLimit bytes.
    auto task = platform::cloud::BlobStorage::defaultInstance()->getData(
        storageFileReference(fileType_, documentId_), kCatalogueDownloadLimit,
        platform::bindWeak(this, &VideoStorageOperation::downloaded, completion));
    // The token holds the running task so that cancel() can stop it.
    token_.replace(std::move(task));
}

void VideoStorageOperation::downloaded(
    const Completion& completion, const Result<platform::cloud::BlobStorage::Bytes>& downloaded) {
    Result<fs::path> result =
        downloaded ? filer_.write(*downloaded, versionManager_.versionedName(),
                                  versionManager_.fileFormat())
                   : Result<fs::path>(platform::fail(catalogueDownloadFailure(downloaded.error())));
    platform::dispatch::main().async([completion, result] { completion(result); });
}

void VideoStorageOperation::cancel() {
    token_.cancel();
}

}  // namespace korvane
