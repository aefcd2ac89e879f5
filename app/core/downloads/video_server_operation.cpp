/*
 * Downloads a file from an ordinary web address into the versioned cache. start completes at once
 * with a cached local URL when there is one. Otherwise it starts a 60-second data task whose
 * callback is bound weakly to this object. downloaded writes the body under the versioned name and
 * posts the completion to the main loop. The task is kept under a mutex so that cancel can reach
 * it from another thread.
 */
#include "app/core/downloads/video_server_operation.h"

#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"

namespace korvane {

namespace fs = std::filesystem;
using platform::Result;

std::shared_ptr<VideoServerOperation> VideoServerOperation::make(
    Filer filer, std::shared_ptr<Networking> networking, std::string url,
    VersionManager versionManager) {
    // The constructor is private, so every instance lives in a shared_ptr.
    return std::shared_ptr<VideoServerOperation>(new VideoServerOperation(
        std::move(filer), std::move(networking), std::move(url), std::move(versionManager)));
}

void VideoServerOperation::downloaded(const Completion& completion,
                                      const Result<std::vector<unsigned char>>& body) {
    Result<fs::path> result =
        body ? filer_.write(*body, versionManager_.versionedName(), versionManager_.fileFormat())
             : Result<fs::path>(platform::fail(body.error()));
    // The write runs wherever the network callback runs; only the completion moves to the main
    // loop, with the result copied into it.
    platform::dispatch::main().async([completion, result] { completion(result); });
}

void VideoServerOperation::start(Completion completion) {
    if (auto cached = versionManager_.localURL()) {
        completion(cached);
        return;
    }
    platform::net::Request request;
    request.url = url_;
    request.timeout = std::chrono::seconds(60);
    auto task = networking_->dataTask(
        request, platform::bindWeak(this, &VideoServerOperation::downloaded, completion));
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
