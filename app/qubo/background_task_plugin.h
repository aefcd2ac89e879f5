#pragma once
// BackgroundTaskPlugin: keeps one background task open while at least one partner request
// is in flight, so a request started just before the app leaves the foreground can finish.
// The counter and the task are guarded: prepare and did-receive run on different threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/provider.h"

namespace korvane {

// Where background tasks are begun and ended (the app's lifecycle host). Without a host
// nothing can suspend the process, and tasks are only counted.
class BackgroundTaskHost {
  public:
    using TaskId = int64_t;
    static constexpr TaskId invalidTask = 0;

    virtual ~BackgroundTaskHost() = default;
    // Begins a task; `expiry` runs (on the main loop) if the host must end it early.
    virtual TaskId beginTask(const std::string& name, std::function<void()> expiry) = 0;
    virtual void endTask(TaskId task) = 0;

    static std::shared_ptr<BackgroundTaskHost> inProcess();
};

class BackgroundTaskPlugin final : public platform::net::Plugin,
                                   public std::enable_shared_from_this<BackgroundTaskPlugin> {
  public:
    explicit BackgroundTaskPlugin(
        std::shared_ptr<BackgroundTaskHost> host = BackgroundTaskHost::inProcess());

    platform::net::Request prepare(platform::net::Request request,
                                   const platform::net::RequestTarget&) override;
    void didReceive(const platform::net::HttpResult&, const platform::net::RequestTarget&) override;

    BackgroundTaskHost::TaskId bgTask() const;
    int64_t numInFlight() const;

  private:
    void expire();

    std::shared_ptr<BackgroundTaskHost> host_;
    mutable std::mutex mutex_;
    BackgroundTaskHost::TaskId bgTask_ = BackgroundTaskHost::invalidTask;
    int64_t numInFlight_ = 0;
};

}  // namespace korvane
