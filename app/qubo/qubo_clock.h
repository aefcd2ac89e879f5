#pragma once
// The time the partner client waits by: the current wall-clock time (status times are
// wall-clock) and delayed work on the main loop. Tests replace it, so a polling test never
// sleeps for the seconds the service asks it to wait.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/base/cancellable.h"

namespace korvane {

class QuboClock {
  public:
    virtual ~QuboClock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Runs the task on the main loop once `seconds` have passed; letting go of (or
    // cancelling) the handle before then means it never runs.
    [[nodiscard]] virtual platform::Cancellable schedule(double seconds,
                                                         std::function<void()> task) = 0;

    // The real clock.
    static std::shared_ptr<QuboClock> system();
};

// The clock the partner client uses; the real one unless a test replaced it.
std::shared_ptr<QuboClock> quboClock();
void setQuboClock(std::shared_ptr<QuboClock> clock);

}  // namespace korvane
