#include "app/core/downloads/video_server_operation.h"

#include "platform/dispatch/main_loop.h"

namespace korvane {

namespace fs = std::filesystem;
using platform::Result;

std::shared_ptr<VideoServerOperation> VideoServerOperation::make(
    Filer filer, std::shared_ptr<Networking> networking, std::string url,
    VersionManager versionManager) {
    return std::shared_ptr<VideoServerOperation>(new VideoServerOperation(
        std::move(filer), std::move(networking), std::move(url), std::move(versionManager)));
}

void VideoServerOperation::start(Completion completion) {
    if (auto cached = versionManager_.localURL()) {
        completion(cached);
        return;
    }
    platform::net::Request request;
    request.url = url_;
    request.timeout = std::chrono::seconds(60);
    std::weak_ptr<VideoServerOperation> weak = weak_from_this();
    auto task = networking_->dataTask(
        request, [weak, completion](const Result<std::vector<unsigned char>>& body) {
            auto self = weak.lock();
            if (!self) return;
            Result<fs::path> result =
                body ? self->filer_.write(*body, self->versionManager_.versionedName(),
                                          self->versionManager_.fileFormat())
                     : Result<fs::path>(platform::fail(body.error()));
            platform::dispatch::main().async([completion, result] { completion(result); });
        });
    {
        std::lock_guard lock(taskMutex_);
        task_ = task;
    }
    task->resume();
}

void VideoServerOperation::cancel() {
    std::shared_ptr<NetworkDataTask> task;
    {
        std::lock_guard lock(taskMutex_);
        task = task_;
    }
    if (task) task->cancel();
}

}  // namespace korvane
