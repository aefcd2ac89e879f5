#pragma once
// Clock: seconds on a monotonic time line, as animations and touches see them. The window
// host uses the process's steady clock; tests use a VirtualClock and step it.

#include <chrono>

namespace platform::ui {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

class SteadyClock final : public Clock {
  public:
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// Time stands still until advanced. Main loop only.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(double start = 0) : now_(start) {}
    double now() const override { return now_; }
    void advance(double seconds) { now_ += seconds; }
    void set(double seconds) { now_ = seconds; }

  private:
    double now_;
};

}  // namespace platform::ui
