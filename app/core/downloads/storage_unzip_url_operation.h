#pragma once
// StorageUnzipURLOperation: a dance's animation, kept in blob storage as a
// password-protected archive. A cache hit (animations/fbx_<id>_v<version>.fbx) completes at
// once; a miss downloads the archive (at most 10 MiB), writes it as animations/zip_<id>.zip,
// extracts the model with UnzipOperation and completes on the main loop.
// Processes of one home extract in turn: each holds the advisory lock Caches/.unzip-lock
// while it extracts, and takes a model another process finished meanwhile as it is.

#include <memory>
#include <optional>
#include <string>

#include "app/core/config.h"
#include "app/core/downloads/catalogue_download.h"
#include "app/core/downloads/unzip_operation.h"
#include "app/core/version_manager.h"

namespace korvane {

class StorageUnzipURLOperation final
    : public URLOperationProtocol,
      public std::enable_shared_from_this<StorageUnzipURLOperation> {
  public:
    // Fails for a document id that is not one safe file name.
    static platform::Result<std::shared_ptr<StorageUnzipURLOperation>> make(
        const std::string& id, std::string password, int64_t version, OldVersionType oldVersion,
        const std::optional<std::string>& folder, FileType fileType, FileType zipFileType);

    void start(Completion completion) override;
    // Stops a running archive download; an extraction under way finishes.
    void cancel() override;

    const VersionManager& versionManager() const { return versionManager_; }
    const VersionManager& zipVersionManager() const { return zipVersionManager_; }
    const UnzipOperation& unzipOperation() const { return unzipOperation_; }

  private:
    StorageUnzipURLOperation(Filer filer, std::string id, VersionManager versionManager,
                             VersionManager zipVersionManager, FileType fileType,
                             FileType zipFileType, UnzipOperation unzipOperation)
        : filer_(std::move(filer)),
          id_(std::move(id)),
          versionManager_(std::move(versionManager)),
          zipVersionManager_(std::move(zipVersionManager)),
          fileType_(fileType),
          zipFileType_(zipFileType),
          unzipOperation_(std::move(unzipOperation)) {}

    const Filer filer_;
    const std::string id_;
    const VersionManager versionManager_;
    const VersionManager zipVersionManager_;
    const FileType fileType_;
    const FileType zipFileType_;
    UnzipOperation unzipOperation_;  // holds the password
    StorageDownloadToken token_;
};

}  // namespace korvane
