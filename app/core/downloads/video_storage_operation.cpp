#include "app/core/downloads/video_storage_operation.h"

#include "app/core/downloads/catalogue_download.h"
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
    std::string localName = fileType == FileType::sound ? "sound_" + documentId : documentId;
    if (auto safe = platform::storage::checkSafePathSegment(documentId, "document id"); !safe) {
        return platform::fail(safe.error());
    }
    auto versionManager =
        VersionManager::make(version, oldVersion, fileFormatOf(fileType), localName, folder, filer);
    if (!versionManager) return platform::fail(versionManager.error());
    return std::shared_ptr<VideoStorageOperation>(
        new VideoStorageOperation(filer, documentId, std::move(*versionManager), fileType));
}

void VideoStorageOperation::start(Completion completion) {
    if (auto cached = versionManager_.localURL()) {
        completion(cached);
        return;
    }
    std::weak_ptr<VideoStorageOperation> weak = weak_from_this();
    auto task = platform::cloud::BlobStorage::defaultInstance()->getData(
        storageFileReference(fileType_, documentId_), kCatalogueDownloadLimit,
        [weak, completion](const Result<platform::cloud::BlobStorage::Bytes>& downloaded) {
            auto self = weak.lock();
            if (!self) return;
            Result<fs::path> result =
                downloaded ? self->filer_.write(*downloaded, self->versionManager_.versionedName(),
                                                self->versionManager_.fileFormat())
                           : Result<fs::path>(
                                 platform::fail(catalogueDownloadFailure(downloaded.error())));
            platform::dispatch::main().async([completion, result] { completion(result); });
        });
    token_.replace(std::move(task));
}

void VideoStorageOperation::cancel() {
    token_.cancel();
}

}  // namespace korvane
