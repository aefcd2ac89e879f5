/*
 * Serves blob reads from a root that is either a local folder or an http(s) base address. getData
 * splits the reference's path into checked segments on the caller's thread, failing at once on a
 * bad one. It then does the read on the global queue, choosing fetchBlobOverHttp or readBlobFile
 * by the root's prefix. Either way the result goes through StorageDownloadTask::complete, where
 * the exchange on completed_ lets only the first of cancel and the read reach the completion. That
 * completion runs on the storage's callback queue. A process-wide default storage is kept behind a
 * mutex and made lazily.
 */
#include "platform/cloud/blob_storage.h"

#include <filesystem>
#include <mutex>

#include "platform/cloud/blob_storage_http.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace platform::cloud {

namespace fs = std::filesystem;

namespace {

bool isWebAddress(std::string_view root) {
    return root.starts_with("http://") || root.starts_with("https://");
}

Result<std::vector<std::string>> segmentsOf(const StorageReference& reference) {
    const auto& path = reference.fullPath();
    std::vector<std::string> segments;
    size_t start = 0;
    // Splits on every "/" and checks each piece, empty ones included. "a/b" gives "a" and "b"
    // (start 0, then 2, ending at 4 > 3). "a/" gives "a" and "". An empty path gives one empty
    // segment. The <= is what lets the piece after a final slash be checked too.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        auto segment = path.substr(start, slash - start);
        if (!storage::isSafePathSegment(segment)) {
            return fail(makeStorageError(StorageErrorCode::invalidReference,
                                         "Not a usable storage path: \"" + path + "\""));
        }
        segments.push_back(std::move(segment));
        start = slash + 1;
    }
    return segments;
}

// A missing path, or one that is not a regular file, is objectNotFound. The size is checked twice:
// file_size rejects an oversized file before any read. The length of what was read is checked
// again because the file can change between the two.
Result<StorageDownloadTask::Bytes> readBlobFile(const fs::path& root,
                                                const std::vector<std::string>& segments,
                                                const std::string& path, int64_t maxSize) {
    fs::path file = root;
    for (const auto& segment : segments) file /= segment;
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec || !fs::is_regular_file(file)) {
        return fail(makeStorageError(StorageErrorCode::objectNotFound,
                                     "Object " + path + " does not exist."));
    }
    auto tooLarge = [&] {
        return makeStorageError(StorageErrorCode::downloadSizeExceeded,
                                "Object " + path + " is larger than the maximum of " +
                                    std::to_string(maxSize) + " bytes.");
    };
    if (size > static_cast<uintmax_t>(maxSize)) return fail(tooLarge());
    auto bytes = storage::readBytes(file);
    if (!bytes) return fail(makeStorageError(StorageErrorCode::unknown, bytes.error().message));
    if (bytes->size() > static_cast<size_t>(maxSize)) return fail(tooLarge());  // grew meanwhile
    return bytes;
}

// Guards gDefaultStorage; both defaultInstance and setDefaultInstance take it, so a set made
// between two calls is seen by the second.
std::mutex gDefaultStorageMutex;
std::shared_ptr<BlobStorage> gDefaultStorage;

}  // namespace

Error makeStorageError(StorageErrorCode code, std::string message) {
    return Error(kStorageErrorDomain, static_cast<int>(code), std::move(message));
}

StorageErrorCode storageErrorCode(const Error& error) {
    if (error.domain != kStorageErrorDomain) return StorageErrorCode::unknown;
    return static_cast<StorageErrorCode>(error.code);
}

// cancelled_ is set before complete, so a read still queued sees it and skips its work. If the
// read already completed, complete returns without a second call.
void StorageDownloadTask::cancel() {
    cancelled_ = true;
    complete(fail(makeStorageError(StorageErrorCode::cancelled, "The download was cancelled.")));
}

// The exchange makes the first caller the only one to schedule the completion. completion_ is
// moved into the queued closure. The result is held by a shared_ptr, so copies of the closure
// share one buffer.
void StorageDownloadTask::complete(Result<Bytes> result) {
    if (completed_.exchange(true)) return;
    auto shared = std::make_shared<Result<Bytes>>(std::move(result));
    callbackQueue_->async([completion = std::move(completion_), shared] { completion(*shared); });
}

// A null queue gets a fresh serial queue of this storage's own, so its callbacks run one at a
// time.
BlobStorage::BlobStorage(std::string root, dispatch::QueuePtr callbackQueue)
    : root_(std::move(root)),
      callbackQueue_(callbackQueue ? std::move(callbackQueue)
                                   : dispatch::makeSerialQueue("blob-storage-callbacks")) {}

// Made on first use from the resources path of the AppFolders current at that moment; a later
// change of folders does not replace an instance already made.
std::shared_ptr<BlobStorage> BlobStorage::defaultInstance() {
    std::lock_guard lock(gDefaultStorageMutex);
    if (!gDefaultStorage)
        gDefaultStorage = std::make_shared<BlobStorage>(
            (storage::AppFolders::current().resources / "storage").string());
    return gDefaultStorage;
}

void BlobStorage::setDefaultInstance(std::shared_ptr<BlobStorage> storage) {
    std::lock_guard lock(gDefaultStorageMutex);
    gDefaultStorage = std::move(storage);
}

std::optional<StorageReference> BlobStorage::referenceForURL(std::string_view address) {
    constexpr std::string_view scheme = "gs://";
    if (!address.starts_with(scheme)) return std::nullopt;
    auto rest = address.substr(scheme.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    return StorageReference(std::string(rest.substr(slash + 1)));
}

std::shared_ptr<StorageDownloadTask> BlobStorage::getData(
    const StorageReference& reference, int64_t maxSize,
    StorageDownloadTask::Completion completion) const {
    auto task = std::make_shared<StorageDownloadTask>(std::move(completion), callbackQueue_);
    auto segments = segmentsOf(reference);
    if (!segments) {
        // A bad path still completes through the callback queue, never inline, so the caller sees
        // the same timing as for a read.
        task->complete(fail(segments.error()));
        return task;
    }
    // Root, segments and path are copied into the job, so it does not touch this storage after
    // getData returns. If the caller cancels before the job starts, cancel has already completed
    // the task and the job does nothing.
    dispatch::globalQueue()->async([task, root = root_, segments = std::move(*segments),
                                    path = reference.fullPath(), maxSize] {
        if (task->isCancelled()) return;
        task->complete(isWebAddress(root) ? fetchBlobOverHttp(root, segments, maxSize, *task)
                                          : readBlobFile(root, segments, path, maxSize));
    });
    return task;
}

}  // namespace platform::cloud
