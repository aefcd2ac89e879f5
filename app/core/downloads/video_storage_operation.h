#pragma once
// VideoStorageOperation: one catalogue file (a preview clip, a sound track) from blob
// storage into the versioned cache. A cache hit completes at once; a miss downloads the
// file (at most 10 MiB), writes it under the versioned name and completes on the main loop.
// The remote name is always the bare document id (sound/abc.mp4); the local one carries
// "sound_" for sound tracks (sound/sound_abc_v3.mp4).

#include <memory>
#include <optional>
#include <string>

#include "app/core/config.h"
#include "app/core/downloads/catalogue_download.h"
#include "app/core/downloads/url_operation.h"
#include "app/core/version_manager.h"
#include "platform/cloud/blob_storage.h"

namespace korvane {

class VideoStorageOperation final : public URLOperationProtocol,
                                    public std::enable_shared_from_this<VideoStorageOperation> {
  public:
    // Fails for a document id that is not one safe file name.
    static platform::Result<std::shared_ptr<VideoStorageOperation>> make(
        const std::string& documentId, FileType fileType, const std::optional<std::string>& folder,
        int64_t version, OldVersionType oldVersion);

    void start(Completion completion) override;
    void cancel() override;

    const std::string& documentId() const { return documentId_; }
    const VersionManager& versionManager() const { return versionManager_; }
    FileType fileType() const { return fileType_; }

  private:
    // The bytes (or the failure) written to the file; the completion hears it on the main loop.
    void downloaded(const Completion& completion,
                    const platform::Result<platform::cloud::BlobStorage::Bytes>& downloaded);
    VideoStorageOperation(Filer filer, std::string documentId, VersionManager versionManager,
                          FileType fileType)
        : filer_(std::move(filer)),
          documentId_(std::move(documentId)),
          versionManager_(std::move(versionManager)),
          fileType_(fileType) {}

    const Filer filer_;
    StorageDownloadToken token_;
    const std::string documentId_;
    const VersionManager versionManager_;
    const FileType fileType_;
};

}  // namespace korvane
