/*
 * Implements the manual partner clock: each schedule call logs its delay, then either queues the
 * task due at now plus the delay, or, in auto mode, moves the clock on at once and posts the task
 * to the main loop. Each task shares an atomic live flag with its Cancellable, so cancelling only
 * clears the flag; fireNext drops dead entries and pendingCount ignores them. One mutex guards the
 * time, the mode, the delay log and the queue.
 */
#include "tests/support/partner_test_clock.h"

#include <algorithm>

#include "platform/dispatch/main_loop.h"

namespace korvane::test {

namespace {
// duration_cast truncates toward zero, so 0.5 s becomes half a second in system_clock's own tick.
std::chrono::system_clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
}
}  // namespace

ManualQuboClock::ManualQuboClock(std::chrono::system_clock::time_point start) : now_(start) {}

std::chrono::system_clock::time_point ManualQuboClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualQuboClock::setNow(std::chrono::system_clock::time_point now) {
    std::lock_guard lock(mutex_);
    now_ = now;
}

void ManualQuboClock::setAutoAdvance(bool on) {
    std::lock_guard lock(mutex_);
    autoAdvance_ = on;
}

platform::Cancellable ManualQuboClock::schedule(double seconds, std::function<void()> task) {
    auto live = std::make_shared<std::atomic<bool>>(true);
    std::lock_guard lock(mutex_);
    delays_.push_back(seconds);
    if (autoAdvance_) {
        // Negative delays count as zero, so scheduling never moves the clock back.
        now_ += toDuration(std::max(seconds, 0.0));
        platform::dispatch::main().async([live, task = std::move(task)] {
            if (*live) task();
        });
    } else {
        pending_.push_back({now_ + toDuration(std::max(seconds, 0.0)), std::move(task), live});
    }
    return platform::Cancellable([live] { *live = false; });
}

std::vector<double> ManualQuboClock::requestedDelays() const {
    std::lock_guard lock(mutex_);
    return delays_;
}

size_t ManualQuboClock::pendingCount() const {
    std::lock_guard lock(mutex_);
    return std::count_if(pending_.begin(), pending_.end(),
                         [](const Pending& p) { return p.live->load(); });
}

bool ManualQuboClock::fireNext() {
    Pending next;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(pending_, [](const Pending& p) { return !*p.live; });
        if (pending_.empty()) return false;
        auto earliest =
            std::min_element(pending_.begin(), pending_.end(),
                             [](const Pending& a, const Pending& b) { return a.due < b.due; });
        next = std::move(*earliest);
        pending_.erase(earliest);
        // The clock never moves back: a task due at 10 s, fired after setNow(20 s), leaves it at
        // 20 s.
        now_ = std::max(now_, next.due);
    }
    // Runs outside the lock, so the task may schedule more work on this clock; a cancel made after
    // the task was taken from the queue still stops it.
    if (*next.live) next.task();
    return true;
}

}  // namespace korvane::test
