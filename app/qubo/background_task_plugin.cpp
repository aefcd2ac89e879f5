/*
 * Counts in-flight requests under one mutex and brackets them with a single host task. The first
 * prepare begins the task, the last didReceive ends it, and the host's expiry callback ends it
 * early and clears the count. The in-process host only hands out rising ids and ends nothing.
 */
#include "app/qubo/background_task_plugin.h"

#include <atomic>

#include "platform/base/bind_weak.h"

namespace korvane {

namespace {

constexpr const char* kTaskName = "HttpClient bg plugin";

class InProcessHost final : public BackgroundTaskHost {
  public:
    // Pre-increment makes the first id 1, so no id handed out is ever invalidTask (0).
    TaskId beginTask(const std::string&, std::function<void()>) override { return ++next_; }
    void endTask(TaskId) override {}

  private:
    std::atomic<TaskId> next_{0};
};

}  // namespace

std::shared_ptr<BackgroundTaskHost> BackgroundTaskHost::inProcess() {
    return std::make_shared<InProcessHost>();
}

BackgroundTaskPlugin::BackgroundTaskPlugin(std::shared_ptr<BackgroundTaskHost> host)
    : host_(std::move(host)) {}

platform::net::Request BackgroundTaskPlugin::prepare(platform::net::Request request,
                                                     const platform::net::RequestTarget&) {
    std::lock_guard lock(mutex_);
    // Only the step from 0 to 1 begins a task. For example, three overlapping requests give one
    // beginTask, and the third didReceive gives one endTask.
    if (numInFlight_ == 0) {
        bgTask_ =
            host_->beginTask(kTaskName, platform::bindWeak(this, &BackgroundTaskPlugin::expire));
    }
    ++numInFlight_;
    return request;
}

void BackgroundTaskPlugin::didReceive(const platform::net::HttpResult&,
                                      const platform::net::RequestTarget&) {
    std::lock_guard lock(mutex_);
    --numInFlight_;
    if (numInFlight_ <= 0) {
        host_->endTask(bgTask_);
        bgTask_ = BackgroundTaskHost::invalidTask;
    }
}

void BackgroundTaskPlugin::expire() {
    std::lock_guard lock(mutex_);
    // An expiry that arrives after the count has already reached zero finds invalidTask and does
    // nothing.
    if (bgTask_ == BackgroundTaskHost::invalidTask) return;
    host_->endTask(bgTask_);
    bgTask_ = BackgroundTaskHost::invalidTask;
    numInFlight_ = 0;
}

BackgroundTaskHost::TaskId BackgroundTaskPlugin::bgTask() const {
    std::lock_guard lock(mutex_);
    return bgTask_;
}

int64_t BackgroundTaskPlugin::numInFlight() const {
    std::lock_guard lock(mutex_);
    return numInFlight_;
}

}  // namespace korvane
