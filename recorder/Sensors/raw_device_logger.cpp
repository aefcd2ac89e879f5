/*
 * Polls a motion source and a thermal source on timers and hands their readings to a weakly held
 * delegate. Everything a tick touches lives in a shared State that ticks reach only through a weak
 * reference. Once the logger starts going away, a tick therefore either finds the State gone or
 * finds `alive` cleared, and does nothing. The constructor supplies a system-clock time source and
 * a timer factory on the logger's serial queue. start builds the timers; stop takes them out under
 * the mutex and drops them outside it.
 */
#include "recorder/Sensors/raw_device_logger.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "platform/dispatch/queue.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/dispatch/timer.h"

namespace qv7 {

// The return after the switch covers values outside the listed enumerators.
const char* thermalStateText(ThermalState state) {
    switch (state) {
        case ThermalState::nominal:
            return "NOMINAL";
        case ThermalState::fair:
            return "FAIR";
        case ThermalState::serious:
            return "SERIOUS";
        case ThermalState::critical:
            return "CRITICAL";
        case ThermalState::unknown:
            return "UNKNOWN";
    }
    return "UNKNOWN";
}

struct RawDeviceLogger::State {
    State(std::unique_ptr<MotionSource> motionSource, TimerFactory timerFactory, Clock clockFn,
          platform::dispatch::QueuePtr ownQueue, std::unique_ptr<ThermalSource> thermalSource)
        : motion(std::move(motionSource)),
          timers(std::move(timerFactory)),
          clock(std::move(clockFn)),
          queue(std::move(ownQueue)),
          thermal(std::move(thermalSource)) {}

    std::shared_ptr<DeviceLoggerDelegate> delegate() const {
        std::lock_guard lock(mutex);
        return delegateRef.lock();
    }

    // The delegate is looked up again for each delivery, so one that goes between the two receives
    // nothing. A missing sample of either kind is skipped on its own.
    void poll() {
        if (!motion) return;
        if (auto gyroscope = motion->latestGyroscope()) {
            if (auto target = delegate()) target->didReceive(*gyroscope);
        }
        if (!alive) return;  // the logger went inside that delivery
        if (auto accelerometer = motion->latestAccelerometer()) {
            if (auto target = delegate()) target->didReceive(*accelerometer);
        }
    }

    // One reading of the thermal source; a state other than the last one read is a change.
    void readThermalState() {
        // The last state starts empty, so the first reading always counts as a change. It is
        // updated even while canWrite is clear, so a change made then is never reported later:
        // nominal to fair while not writing, then writing set, leaves the next fair reading
        // unreported.
        if (!thermal) return;
        thermalSequence.assertCurrent();
        const ThermalState state = thermal->currentState();
        if (lastThermalState == state) return;
        lastThermalState = state;
        thermalStateChanged(state);
    }

    void thermalStateChanged(ThermalState state) {
        if (!canWrite) return;
        if (auto target = delegate())
            target->didReceive(ThermalData{thermalStateText(state), clock()});
    }

    const std::unique_ptr<MotionSource> motion;
    const TimerFactory timers;
    const Clock clock;
    const platform::dispatch::QueuePtr queue;
    const std::unique_ptr<ThermalSource> thermal;
    mutable std::mutex mutex;
    std::weak_ptr<DeviceLoggerDelegate> delegateRef;  // guarded by `mutex`
    std::shared_ptr<void> timer;                      // guarded by `mutex`
    std::shared_ptr<void> thermalTimer;               // guarded by `mutex`
    // On the timer's thread only: bound to it at the first reading.
    std::optional<ThermalState> lastThermalState;
    platform::dispatch::SequenceChecker thermalSequence{
        platform::dispatch::SequenceChecker::Detached{}};
    std::atomic<bool> alive{true};  // false once the logger is being destroyed
    std::atomic<bool> canWrite{false};
};

RawDeviceLogger::RawDeviceLogger(std::unique_ptr<MotionSource> motion, TimerFactory timers,
                                 Clock clock, std::unique_ptr<ThermalSource> thermal) {
    auto queue = platform::dispatch::makeSerialQueue("device_logger");
    // The default gives seconds since 1970 from the system clock, the unit ThermalData records are
    // stamped in.
    if (!clock) {
        clock = [] {
            return std::chrono::duration<double>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    if (!timers) {
        // The first tick is posted at once, then the same tick is handed to a repeating timer on
        // the logger's serial queue, so ticks never overlap; an interval of 0.01 becomes a 10 ms
        // period.
        timers = [queue](double interval, std::function<void()> tick) {
            queue->async(tick);  // the first firing is now
            auto period = std::chrono::duration_cast<platform::dispatch::Duration>(
                std::chrono::duration<double>(interval));
            return std::shared_ptr<void>(
                platform::dispatch::Timer::repeating(period, std::move(tick), queue));
        };
    }
    state_ = std::make_shared<State>(std::move(motion), std::move(timers), std::move(clock),
                                     std::move(queue), std::move(thermal));
}

RawDeviceLogger::~RawDeviceLogger() {
    // Cleared first so that a tick already queued or running sees it and delivers nothing more.
    state_->alive = false;
    stop();
    // A tick that already runs finishes before the logger goes; on the logger's own queue (the
    // logger let go inside one of its deliveries) that tick holds the state until it returns.
    state_->queue->sync([] {});
}

void RawDeviceLogger::setDelegate(std::weak_ptr<DeviceLoggerDelegate> delegate) {
    std::lock_guard lock(state_->mutex);
    state_->delegateRef = std::move(delegate);
}

void RawDeviceLogger::start(double interval) {
    stop();  // never two timers
    const std::weak_ptr<State> weak = state_;
    // Each tick holds the state for its length and does nothing once the logger is going.
    const auto tick = [weak](void (State::*work)()) {
        return [weak, work] {
            auto state = weak.lock();
            if (state && state->alive) ((*state).*work)();
        };
    };
    if (state_->thermal) {
        // The factory runs outside the mutex: a factory that calls the tick at once reaches
        // delegate(), which locks the same non-recursive mutex. The thermal timer is made even
        // when motion is unavailable.
        auto thermalTimer = state_->timers(kThermalInterval, tick(&State::readThermalState));
        std::lock_guard lock(state_->mutex);
        state_->thermalTimer = std::move(thermalTimer);
    }
    MotionSource* motion = state_->motion.get();
    // Without both sensors no motion timer is made, so isRunning stays false and stop will not
    // call stopUpdates.
    if (!motion || !motion->isGyroAvailable() || !motion->isAccelerometerAvailable()) return;
    motion->startUpdates(interval);
    auto timer = state_->timers(interval, tick(&State::poll));
    std::lock_guard lock(state_->mutex);
    state_->timer = std::move(timer);
}

void RawDeviceLogger::stop() {
    // The handles are taken out under the mutex and released after it, so a timer ends without the
    // mutex held. The thermal timer always goes; stopUpdates runs only when a motion timer
    // existed, matching start.
    std::shared_ptr<void> timer, thermalTimer;
    {
        std::lock_guard lock(state_->mutex);
        timer = std::move(state_->timer);
        state_->timer.reset();
        thermalTimer = std::move(state_->thermalTimer);
        state_->thermalTimer.reset();
    }
    thermalTimer.reset();
    if (!timer) return;
    timer.reset();
    if (state_->motion) state_->motion->stopUpdates();
}

void RawDeviceLogger::waitForTicks() {
    // An empty block on the serial queue returns only after everything queued before it, a tick in
    // progress included.
    state_->queue->sync([] {});
}

bool RawDeviceLogger::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->timer != nullptr;
}

void RawDeviceLogger::poll() {
    state_->poll();
}

void RawDeviceLogger::thermalStateChanged(ThermalState state) {
    state_->thermalStateChanged(state);
}

void RawDeviceLogger::setCanWrite(bool canWrite) {
    // Atomic because the thermal tick and reporters on other threads read it without the mutex.
    state_->canWrite = canWrite;
}

}  // namespace qv7
