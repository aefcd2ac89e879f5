#pragma once
// Internal to blob storage: the http(s) side of getData.

#include <string>
#include <vector>

#include "platform/cloud/blob_storage.h"

namespace platform::cloud {

// An error of the storage domain with the code.
Error makeStorageError(StorageErrorCode code, std::string message);

// Downloads base + "/" + the escaped path on the calling thread, stopping once the body
// passes maxSize or the task is cancelled. A 404 answer is objectNotFound.
Result<StorageDownloadTask::Bytes> fetchBlobOverHttp(const std::string& baseAddress,
                                                     const std::vector<std::string>& segments,
                                                     int64_t maxSize,
                                                     const StorageDownloadTask& task);

}  // namespace platform::cloud
