#pragma once
// What the catalogue producers share: the size limit of one downloaded file and the
// failure a caller sees when a storage download fails.

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/base/error.h"

namespace platform::cloud {
class StorageDownloadTask;
}

namespace korvane {

// 10 MiB: a file of exactly this size passes, one byte more fails.
inline constexpr int64_t kCatalogueDownloadLimit = 10'485'760;

// "Cant get such big file" for a file over the limit; the storage's own error (missing
// file, network failure, cancellation) for anything else.
platform::Error catalogueDownloadFailure(const platform::Error& storageError);

// The running download of a producer: replaced by each start(), cancelled from any thread.
class StorageDownloadToken {
  public:
    void replace(std::shared_ptr<platform::cloud::StorageDownloadTask> task);
    void cancel();

  private:
    std::mutex mutex_;
    std::shared_ptr<platform::cloud::StorageDownloadTask> task_;
};

}  // namespace korvane
