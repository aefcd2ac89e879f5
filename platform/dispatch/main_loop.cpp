/*
 * A single-thread run loop in which async() appends to a FIFO deque and asyncAfter() files tasks
 * in a multimap keyed by due time. Every pump path (run, runUntil, drain and advanceManualTime)
 * goes through runOne(), which first moves due timers onto the deque and then runs one task with
 * the mutex released. The clock is the steady clock, or a frozen manualNow_ that only
 * advanceManualTime moves while a ManualTime lives. Posting from any thread notifies the condition
 * variable, so a waiting pump wakes.
 */
#include "platform/dispatch/main_loop.h"

#include <algorithm>

#include "platform/dispatch/sequence_checker.h"

namespace platform::dispatch {

MainLoop::MainLoop() : Queue("main"), threadId_(std::this_thread::get_id()) {}

void MainLoop::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void MainLoop::asyncAfter(Duration delay, Task task) {
    {
        std::lock_guard lock(mutex_);
        // The due time comes from the loop's own clock, so under manual time at T a 5s delay comes
        // due at T+5s, however much real time passes.
        delayed_.emplace(nowLocked() + delay, std::move(task));
    }
    wake_.notify_all();
}

bool MainLoop::isCurrent() const {
    return std::this_thread::get_id() == threadId_;
}

void MainLoop::moveDueTimers(Clock::time_point now) {
    // begin() is always the earliest due time; the multimap keeps equal due times in posting
    // order, and they run after tasks already in the deque.
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
        tasks_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
    }
}

// Runs the next due task, if any, with the lock released while it runs.
bool MainLoop::runOne(std::unique_lock<std::mutex>& lock) {
    moveDueTimers(nowLocked());
    if (tasks_.empty()) return false;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    // The closure and its captures are destroyed before relocking, so a destructor that posts back
    // to this loop does not block on the non-recursive mutex.
    task = nullptr;
    lock.lock();
    return true;
}

void MainLoop::run() {
    std::unique_lock lock(mutex_);
    // A stop() made before run() started is discarded.
    stopRequested_ = false;
    while (!stopRequested_) {
        if (runOne(lock)) continue;
        // Under manual time no timer comes due by waiting, so the wait has no deadline; otherwise
        // it wakes at the earliest due time.
        if (delayed_.empty() || manualNow_) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, delayed_.begin()->first);
        }
    }
    stopRequested_ = false;
}

void MainLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

bool MainLoop::runUntil(const std::function<bool()>& done, Duration timeout) {
    // The time-out is measured on the real steady clock even while manual time is on.
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        lock.unlock();
        if (done()) return true;
        lock.lock();
        if (runOne(lock)) continue;
        // `done` may turn true through other threads without posting here: look again soon.
        auto wakeAt = std::min(deadline, Clock::now() + std::chrono::milliseconds(2));
        if (!delayed_.empty() && !manualNow_ && delayed_.begin()->first < wakeAt) {
            wakeAt = delayed_.begin()->first;
        }
        // Past the deadline, `done` gets one last check with the lock released, so a condition
        // that turned true during the final wait still counts.
        if (Clock::now() >= deadline) {
            lock.unlock();
            return done();
        }
        wake_.wait_until(lock, wakeAt);
    }
}

void MainLoop::runFor(Duration duration) {
    runUntil([] { return false; }, duration);
}

size_t MainLoop::drain() {
    size_t count = 0;
    std::unique_lock lock(mutex_);
    while (runOne(lock)) ++count;
    return count;
}

Clock::time_point MainLoop::now() const {
    std::lock_guard lock(mutex_);
    return nowLocked();
}

Clock::time_point MainLoop::nowLocked() const {
    return manualNow_ ? *manualNow_ : Clock::now();
}

void MainLoop::setManualTime(bool on) {
    std::lock_guard lock(mutex_);
    // Asking for the state already in force does nothing; manual time starts at the real current
    // time.
    if (on == manualNow_.has_value()) return;
    const auto realNow = Clock::now();
    if (on) {
        manualNow_ = realNow;
        return;
    }
    // Work still waiting keeps what is left of its delay on the steady clock.
    std::multimap<Clock::time_point, Task> rebased;
    for (auto& [due, task] : delayed_)
        rebased.emplace(realNow + (due - *manualNow_), std::move(task));
    delayed_ = std::move(rebased);
    manualNow_.reset();
}

void MainLoop::advanceManualTime(Duration duration) {
    std::unique_lock lock(mutex_);
    // Needs manual time to be on, since manualNow_ is dereferenced.
    const auto target = *manualNow_ + duration;
    for (;;) {
        while (runOne(lock)) {
        }
        if (delayed_.empty() || delayed_.begin()->first > target) break;
        // The clock steps to each due time in turn, and max keeps it from moving back. advance(5s)
        // from T with timers at T+2s and T+4s runs posted work, then the first timer at T+2s, then
        // the second at T+4s, and then sets the clock to T+5s.
        manualNow_ = std::max(*manualNow_, delayed_.begin()->first);
    }
    manualNow_ = target;
    while (runOne(lock)) {
    }
}

ManualTime::ManualTime() {
    main().setManualTime(true);
}

ManualTime::~ManualTime() {
    main().setManualTime(false);
}

void ManualTime::advance(Duration duration) {
    assertMainThread();
    main().advanceManualTime(duration);
}

Clock::time_point ManualTime::now() const {
    return main().now();
}

MainLoop& main() {
    // The shared_ptr is never destroyed, so the loop outlives static destruction, and
    // mainQueue()'s shared_from_this has an owner to share.
    static auto* loop = new std::shared_ptr<MainLoop>(std::make_shared<MainLoop>());
    return **loop;
}

QueuePtr mainQueue() {
    return std::static_pointer_cast<Queue>(main().shared_from_this());
}

}  // namespace platform::dispatch
