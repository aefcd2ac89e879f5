#pragma once
// Blob storage, download only: objects addressed by a "/"-separated path below a root that
// is either a folder (the embedded copy shipped in the resources) or an http(s) base
// address of a served copy. getData reads a whole object into memory up to a maximum size
// and calls its completion exactly once, on the storage's one serial callback queue: with
// the bytes, or with an error whose code tells not-found, too-large and cancelled apart.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/cloud/storage_reference.h"
#include "platform/dispatch/queue.h"

namespace platform::cloud {

inline constexpr const char* kStorageErrorDomain = "platform.cloud.storage";

enum class StorageErrorCode {
    unknown = 0,  // network or file-system failure; the message says which
    objectNotFound = 1,
    downloadSizeExceeded = 2,
    cancelled = 3,
    invalidReference = 4,  // the path holds an empty, "." or ".." segment, or is the root
};

// The code of a storage error; unknown for an error of another domain.
StorageErrorCode storageErrorCode(const Error& error);

class StorageDownloadTask {
  public:
    using Bytes = std::vector<unsigned char>;
    using Completion = std::function<void(const Result<Bytes>&)>;

    StorageDownloadTask(Completion completion, dispatch::QueuePtr callbackQueue)
        : completion_(std::move(completion)), callbackQueue_(std::move(callbackQueue)) {}

    // Ends the download: the completion gets a "cancelled" error unless it already ran or
    // was already scheduled with a result.
    void cancel();
    bool isCancelled() const { return cancelled_; }

    // Schedules the completion with this result unless it was scheduled before (the storage's
    // own side).
    void complete(Result<Bytes> result);

  private:
    Completion completion_;
    const dispatch::QueuePtr callbackQueue_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> completed_{false};
};

class BlobStorage {
  public:
    using Bytes = StorageDownloadTask::Bytes;

    // `root`: a folder, or a base address starting with "http://" or "https://". Without a
    // queue the storage makes a serial callback queue of its own.
    explicit BlobStorage(std::string root, dispatch::QueuePtr callbackQueue = nullptr);

    // The app's storage: the embedded copy in the resources ("storage" folder), unless
    // another was set.
    static std::shared_ptr<BlobStorage> defaultInstance();
    static void setDefaultInstance(std::shared_ptr<BlobStorage> storage);

    StorageReference reference() const { return StorageReference(); }
    StorageReference reference(const std::string& path) const { return StorageReference(path); }
    // The reference of a storage address "gs://<bucket>/<path>"; the bucket is not checked.
    // None for any other kind of address.
    static std::optional<StorageReference> referenceForURL(std::string_view address);

    // Reads the object into memory. An object larger than maxSize bytes fails with
    // downloadSizeExceeded and is never held whole.
    std::shared_ptr<StorageDownloadTask> getData(const StorageReference& reference, int64_t maxSize,
                                                 StorageDownloadTask::Completion completion) const;

    const std::string& root() const { return root_; }
    const dispatch::QueuePtr& callbackQueue() const { return callbackQueue_; }

  private:
    const std::string root_;
    const dispatch::QueuePtr callbackQueue_;
};

}  // namespace platform::cloud
