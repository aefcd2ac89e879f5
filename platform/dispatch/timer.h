#pragma once
// Timers on a queue (the main loop by default). A timer stops firing when cancelled or
// destroyed, so an owner that holds its timer never gets a call after it is gone.

#include <atomic>
#include <memory>

#include "platform/dispatch/queue.h"

namespace platform::dispatch {

class Timer {
  public:
    // Fires once after `delay`.
    static std::unique_ptr<Timer> once(Duration delay, Task task, QueuePtr queue = nullptr);
    // Fires every `interval` until cancelled.
    static std::unique_ptr<Timer> repeating(Duration interval, Task task, QueuePtr queue = nullptr);

    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void cancel();
    bool isValid() const;

  private:
    struct State;
    explicit Timer(std::shared_ptr<State> state);
    static void arm(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace platform::dispatch
