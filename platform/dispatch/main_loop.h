#pragma once
// The main loop: one per process, on the thread that first asks for it (the program's
// main thread). Screen state, the service registry and the object store's view context
// live here; work that ends elsewhere hops back with `dispatch::main().async(...)`.
// Tests pump it with runUntil(), and step its timers with ManualTime instead of waiting.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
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

    // The time the loop's timers (asyncAfter, Timer, debounce on the main queue) and
    // anything stepped with them go by: the steady clock, or the test's manual time.
    Clock::time_point now() const;

  private:
    friend class ManualTime;

    bool runOne(std::unique_lock<std::mutex>& lock);
    void moveDueTimers(Clock::time_point now);
    Clock::time_point nowLocked() const;
    void setManualTime(bool on);
    void advanceManualTime(Duration duration);

    const std::thread::id threadId_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::multimap<Clock::time_point, Task> delayed_;
    bool stopRequested_ = false;
    std::optional<Clock::time_point> manualNow_;  // set while a ManualTime lives
};

// Manual time for tests: while one lives, the main loop's clock stands still and delayed
// work runs only when the test moves the clock with advance(). Main thread only.
//
//   dispatch::ManualTime time;
//   auto timer = dispatch::Timer::once(5s, [&] { fired = true; });
//   time.advance(4s);   // nothing due yet
//   time.advance(1s);   // the timer runs here, with the clock at its due time
//
// Work posted with async() still runs whenever the loop is pumped (drain, runUntil).
// Dropping it returns to the steady clock; work still waiting keeps its remaining delay.
class ManualTime {
  public:
    ManualTime();
    ~ManualTime();
    ManualTime(const ManualTime&) = delete;
    ManualTime& operator=(const ManualTime&) = delete;

    // Moves the clock on by `duration`, running on the way every task that comes due, each
    // with the clock at its due time, and whatever work they post.
    void advance(Duration duration);
    Clock::time_point now() const;
};

// The process's main loop. The first call fixes the main thread.
MainLoop& main();
QueuePtr mainQueue();

}  // namespace platform::dispatch
