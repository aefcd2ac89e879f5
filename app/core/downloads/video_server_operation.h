#pragma once
// VideoServerOperation: a file at an ordinary web address into the versioned cache, with the
// same discipline as the storage producer: a cache hit completes at once, a miss downloads
// (ignoring any cached answer) and writes the body under the versioned name, completing on
// the main loop. Nothing in the app makes one yet.

#include <memory>
#include <mutex>
#include <string>

#include "app/core/downloads/networking.h"
#include "app/core/downloads/url_operation.h"
#include "app/core/version_manager.h"

namespace korvane {

class VideoServerOperation final : public URLOperationProtocol,
                                   public std::enable_shared_from_this<VideoServerOperation> {
  public:
    static std::shared_ptr<VideoServerOperation> make(Filer filer,
                                                      std::shared_ptr<Networking> networking,
                                                      std::string url,
                                                      VersionManager versionManager);

    void start(Completion completion) override;
    void cancel() override;

  private:
    // The body (or the failure) written to the file; the completion hears it on the main loop.
    void downloaded(const Completion& completion,
                    const platform::Result<std::vector<unsigned char>>& body);
    VideoServerOperation(Filer filer, std::shared_ptr<Networking> networking, std::string url,
                         VersionManager versionManager)
        : filer_(std::move(filer)),
          networking_(std::move(networking)),
          url_(std::move(url)),
          versionManager_(std::move(versionManager)) {}

    const Filer filer_;
    const std::shared_ptr<Networking> networking_;
    const std::string url_;
    std::mutex taskMutex_;
    std::shared_ptr<NetworkDataTask> task_;
    const VersionManager versionManager_;
};

}  // namespace korvane
