/*
 * Turns blob-storage failures into the error catalogue callers see, and keeps a producer's current
 * download task so another thread can cancel it.
 */
#include "app/core/downloads/catalogue_download.h"

#include "platform/cloud/blob_storage.h"

namespace korvane {

platform::Error catalogueDownloadFailure(const platform::Error& storageError) {
    // Only the over-limit code is rewritten; every other storage error passes through unchanged.
    if (platform::cloud::storageErrorCode(storageError) ==
        platform::cloud::StorageErrorCode::downloadSizeExceeded) {
        return platform::Error("Cant get such big file");
    }
    return storageError;
}

void StorageDownloadToken::replace(std::shared_ptr<platform::cloud::StorageDownloadTask> task) {
    std::lock_guard lock(mutex_);
    task_ = std::move(task);
}

void StorageDownloadToken::cancel() {
    // The task is copied under the lock and cancelled after releasing it, so replace() never waits
    // on a task's cancel.
    std::shared_ptr<platform::cloud::StorageDownloadTask> task;
    {
        std::lock_guard lock(mutex_);
        task = task_;
    }
    if (task) task->cancel();
}

}  // namespace korvane
