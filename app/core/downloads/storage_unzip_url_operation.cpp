#include "app/core/downloads/storage_unzip_url_operation.h"

#include "app/core/downloads/catalogue_download.h"
#include "platform/cloud/blob_storage.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/file_lock.h"
#include "platform/storage/files.h"

namespace korvane {

namespace {
// Beside the cache folders, so that each of them holds only what it caches.
constexpr const char* kUnzipLockName = ".unzip-lock";
}  // namespace

using platform::Result;
namespace fs = std::filesystem;

Result<std::shared_ptr<StorageUnzipURLOperation>> StorageUnzipURLOperation::make(
    const std::string& id, std::string password, int64_t version, OldVersionType oldVersion,
    const std::optional<std::string>& folder, FileType fileType, FileType zipFileType) {
    Filer filer(Filer::Directory::caches);
    if (folder)
        (void)filer.createFolder(*folder);  // a folder that cannot be made fails the write later
    if (auto safe = platform::storage::checkSafePathSegment(id, "document id"); !safe) {
        return platform::fail(safe.error());
    }
    auto format = fileFormatOf(fileType);
    auto zipFormat = fileFormatOf(zipFileType);
    auto versionManager = VersionManager::make(
        version, oldVersion, format, std::string(toString(format)) + "_" + id, folder, filer);
    if (!versionManager) return platform::fail(versionManager.error());
    // Version 0: the downloaded archive's name never carries a version.
    auto zipVersionManager = VersionManager::make(
        0, oldVersion, zipFormat, std::string(toString(zipFormat)) + "_" + id, folder, filer);
    if (!zipVersionManager) return platform::fail(zipVersionManager.error());

    auto archive = filer.filePath(zipVersionManager->versionedName(), zipFormat);
    auto destination = filer.filePath(versionManager->versionedName(), format);
    if (!archive) return platform::fail(archive.error());
    if (!destination) return platform::fail(destination.error());
    UnzipOperation unzip(filer, *archive, *destination, std::move(password));
    return std::shared_ptr<StorageUnzipURLOperation>(new StorageUnzipURLOperation(
        filer, id, std::move(*versionManager), std::move(*zipVersionManager), fileType, zipFileType,
        std::move(unzip)));
}

void StorageUnzipURLOperation::start(Completion completion) {
    if (auto cached = versionManager_.localURL()) {
        completion(cached);
        return;
    }
    // The download's completion keeps the producer: an archive that arrives is always
    // extracted, so the model is cached for the next preparation even after a cancel.
    auto self = shared_from_this();
    auto task = platform::cloud::BlobStorage::defaultInstance()->getData(
        storageFileReference(zipFileType_, id_), kCatalogueDownloadLimit,
        [self, completion](const Result<platform::cloud::BlobStorage::Bytes>& downloaded) {
            auto deliver = [completion](Result<fs::path> result) {
                platform::dispatch::main().async([completion, result] { completion(result); });
            };
            if (!downloaded)
                return deliver(platform::fail(catalogueDownloadFailure(downloaded.error())));
            // Another process of this home (the window app, a `produce`) may be preparing a
            // model too: extractions take turns across processes as they do on this queue,
            // and a model finished meanwhile is taken as it is.
            auto turn = platform::storage::FileLock::acquire(self->filer_.url() / kUnzipLockName);
            if (!turn) return deliver(platform::fail(turn.error()));
            if (auto cached = self->versionManager_.localURL()) return deliver(cached);
            auto written = self->filer_.write(*downloaded, self->zipVersionManager_.versionedName(),
                                              self->zipVersionManager_.fileFormat());
            if (!written) return deliver(platform::fail(written.error()));
            // Extraction runs here, on the storage's one serial callback queue, so no two
            // extractions ever run at the same time.
            self->unzipOperation_.start(deliver);
        });
    token_.replace(std::move(task));
}

void StorageUnzipURLOperation::cancel() {
    token_.cancel();
}

}  // namespace korvane
