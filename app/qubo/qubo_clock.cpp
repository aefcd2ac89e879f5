/*
 * Supplies the process-wide QuboClock, a lazily created system clock unless a test installs
 * another. The system clock schedules work on the main loop behind a shared flag. Both the timer
 * and the returned handle can clear that flag.
 */
#include "app/qubo/qubo_clock.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/dispatch/main_loop.h"

namespace korvane {

namespace {

class SystemClock final : public QuboClock {
  public:
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }

    platform::Cancellable schedule(double seconds, std::function<void()> task) override {
        auto live = std::make_shared<std::atomic<bool>>(true);
        // Bounded before the conversion to whole ticks, which a huge or infinite wait would
        // overflow into one that has already passed.
        constexpr double kLongest = 365.0 * 24 * 3600;
        // Negative, zero and NaN waits all fail the > 0 test and run at once. A year caps the
        // longest wait.
        const double bounded = seconds > 0 ? std::min(seconds, kLongest) : 0;
        auto delay = std::chrono::duration_cast<platform::dispatch::Duration>(
            std::chrono::duration<double>(bounded));
        platform::dispatch::main().asyncAfter(delay, [live, task = std::move(task)] {
            // exchange clears the flag as it reads it, so the task runs at most once and never
            // after the handle's cancel has stored false.
            if (live->exchange(false)) task();
        });
        return platform::Cancellable([live] { live->store(false); });
    }
};

std::mutex gClockMutex;
std::shared_ptr<QuboClock> gClock;

}  // namespace

std::shared_ptr<QuboClock> QuboClock::system() {
    return std::make_shared<SystemClock>();
}

std::shared_ptr<QuboClock> quboClock() {
    std::lock_guard lock(gClockMutex);
    // Created on first use under the lock. After setQuboClock(nullptr), the next call creates a
    // fresh system clock.
    if (!gClock) gClock = QuboClock::system();
    return gClock;
}

void setQuboClock(std::shared_ptr<QuboClock> clock) {
    std::lock_guard lock(gClockMutex);
    gClock = std::move(clock);
}

}  // namespace korvane
