#include "recorder/Sensors/raw_device_logger.h"

#include <chrono>

#include "platform/dispatch/timer.h"

namespace qv7 {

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

RawDeviceLogger::RawDeviceLogger(std::unique_ptr<MotionSource> motion, TimerFactory timers,
                                 Clock clock, std::unique_ptr<ThermalSource> thermal)
    : motion_(std::move(motion)),
      timers_(std::move(timers)),
      clock_(std::move(clock)),
      queue_(platform::dispatch::makeSerialQueue("device_logger")),
      thermal_(std::move(thermal)) {
    if (!clock_) {
        clock_ = [] {
            return std::chrono::duration<double>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    if (!timers_) {
        timers_ = [queue = queue_](double interval, std::function<void()> tick) {
            queue->async(tick);  // the first firing is now
            auto period = std::chrono::duration_cast<platform::dispatch::Duration>(
                std::chrono::duration<double>(interval));
            return std::shared_ptr<void>(
                platform::dispatch::Timer::repeating(period, std::move(tick), queue));
        };
    }
}

RawDeviceLogger::~RawDeviceLogger() {
    *alive_ = false;
    stop();
    queue_->sync([] {});  // a tick that already runs finishes before the logger goes
}

void RawDeviceLogger::setDelegate(std::weak_ptr<DeviceLoggerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<DeviceLoggerDelegate> RawDeviceLogger::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void RawDeviceLogger::start(double interval) {
    stop();  // never two timers
    auto alive = alive_;
    if (thermal_) {
        auto thermalTimer = timers_(kThermalInterval, [this, alive] {
            if (*alive) readThermalState();
        });
        std::lock_guard lock(mutex_);
        thermalTimer_ = std::move(thermalTimer);
    }
    if (!motion_ || !motion_->isGyroAvailable() || !motion_->isAccelerometerAvailable()) return;
    motion_->startUpdates(interval);
    auto timer = timers_(interval, [this, alive] {
        if (*alive) poll();
    });
    std::lock_guard lock(mutex_);
    timer_ = std::move(timer);
}

void RawDeviceLogger::stop() {
    std::shared_ptr<void> timer, thermalTimer;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(timer_);
        timer_.reset();
        thermalTimer = std::move(thermalTimer_);
        thermalTimer_.reset();
    }
    thermalTimer.reset();
    if (!timer) return;
    timer.reset();
    if (motion_) motion_->stopUpdates();
}

void RawDeviceLogger::readThermalState() {
    if (!thermal_) return;
    thermalSequence_.assertCurrent();
    const ThermalState state = thermal_->currentState();
    if (lastThermalState_ == state) return;
    lastThermalState_ = state;
    thermalStateChanged(state);
}

void RawDeviceLogger::waitForTicks() {
    queue_->sync([] {});
}

bool RawDeviceLogger::isRunning() const {
    std::lock_guard lock(mutex_);
    return timer_ != nullptr;
}

void RawDeviceLogger::poll() {
    if (!motion_) return;
    if (auto gyroscope = motion_->latestGyroscope()) {
        if (auto target = delegate()) target->didReceive(*gyroscope);
    }
    if (auto accelerometer = motion_->latestAccelerometer()) {
        if (auto target = delegate()) target->didReceive(*accelerometer);
    }
}

void RawDeviceLogger::thermalStateChanged(ThermalState state) {
    if (!canWrite_) return;
    if (auto target = delegate())
        target->didReceive(ThermalData{thermalStateText(state), clock_()});
}

}  // namespace qv7
