#pragma once
// ManualQuboClock: a partner clock for tests. Scheduled work waits until the test fires it
// (the clock then stands at the work's due time), or, in auto mode, runs on the next turn of
// the main loop with the clock moved on by its delay. No test sleeps for the waits.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/qubo/qubo_clock.h"

namespace korvane::test {

class ManualQuboClock final : public QuboClock {
  public:
    explicit ManualQuboClock(
        std::chrono::system_clock::time_point start = std::chrono::system_clock::now());

    std::chrono::system_clock::time_point now() const override;
    platform::Cancellable schedule(double seconds, std::function<void()> task) override;

    void setNow(std::chrono::system_clock::time_point now);
    void setAutoAdvance(bool on);
    // Every delay asked for, in order.
    std::vector<double> requestedDelays() const;
    size_t pendingCount() const;
    // Moves to the earliest pending work and runs it here; false when none is pending.
    bool fireNext();

  private:
    struct Pending {
        std::chrono::system_clock::time_point due;
        std::function<void()> task;
        std::shared_ptr<std::atomic<bool>> live;
    };

    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point now_;
    bool autoAdvance_ = false;
    std::vector<double> delays_;
    std::vector<Pending> pending_;
};

}  // namespace korvane::test
