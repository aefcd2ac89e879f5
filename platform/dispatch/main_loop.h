#pragma once
// The main loop: one per process, on the thread that first asks for it (the program's
// main thread). Screen state, the service registry and the object store's view context
// live here; work that ends elsewhere hops back with `dispatch::main().async(...)`.
// Tests pump it with runUntil().

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/dispatch/queue.h"

namespace platform::dispatch {

class MainLoop final : public Queue {
  public:
    MainLoop();

    void async(Task task) override;
    void asyncAfter(Duration delay, Task task) override;
    bool isCurrent() const override;

    // Runs tasks until stop() is called.
    void run();
    void stop();
    // Runs tasks until `done` answers true (checked before waiting and after each task) or
    // the time-out passes. Returns whether `done` was reached. Main thread only.
    bool runUntil(const std::function<bool()>& done, Duration timeout);
    // Runs tasks for the given time.
    void runFor(Duration duration);
    // Runs every task that is due now, including ones they add; returns how many ran.
    size_t drain();

    std::thread::id threadId() const { return threadId_; }

  private:
    bool runOne(std::unique_lock<std::mutex>& lock);
    void moveDueTimers(Clock::time_point now);

    const std::thread::id threadId_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::multimap<Clock::time_point, Task> delayed_;
    bool stopRequested_ = false;
};

// The process's main loop. The first call fixes the main thread.
MainLoop& main();
QueuePtr mainQueue();

}  // namespace platform::dispatch
