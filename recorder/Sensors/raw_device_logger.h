#pragma once
// RawDeviceLogger: polls a motion source at a fixed interval and hands each reading, as a
// GyroscopeData or AccelerometerData record, to its delegate; thermal-state changes reported
// to it become ThermalData records while `canWrite` is set. With a thermal source it also
// reads the machine's thermal state once a second from start to stop and reports each change
// itself (the recorder sets `canWrite` for the length of a recording).
//
//   RawDeviceLogger logger(defaultMotionSource());
//   logger.setDelegate(recorder);          // held weakly
//   logger.start(0.01);                    // 100 readings a second of each kind
//   ...
//   logger.stop();
//
// Each tick delivers the latest samples, so a sample is delivered again when the sensor has
// produced nothing newer; the timestamps tell repeats apart. Without both sensors `start`
// schedules nothing and only thermal changes are delivered.
//
// Threads: start and stop on the caller's thread; ticks run on the logger's own serial queue
// ("device_logger") and deliver there, thermal readings included; thermal changes reported
// from outside deliver on the reporting thread. A
// second start stops the earlier timer first, so samples are never delivered twice.
//
// Lifetime: the logger may be destroyed on any thread, its own queue included (a delegate
// whose last owner goes inside a delivery): a tick that runs then finishes that delivery and
// delivers nothing more.

#include <functional>
#include <memory>

#include "recorder/Sensors/motion_sources.h"

namespace qv7 {

class DeviceLoggerDelegate {
  public:
    virtual ~DeviceLoggerDelegate() = default;
    virtual void didReceive(const GyroscopeData& data) = 0;
    virtual void didReceive(const AccelerometerData& data) = 0;
    virtual void didReceive(const ThermalData& data) = 0;
};

enum class ThermalState { nominal, fair, serious, critical, unknown };
const char* thermalStateText(ThermalState state);

// The machine's thermal state, read when asked (recorder/Sensors/thermal_source.h).
class ThermalSource {
  public:
    virtual ~ThermalSource() = default;
    virtual ThermalState currentState() = 0;
};

class RawDeviceLogger {
  public:
    // A repeating timer: calls `tick` every `interval` seconds (the first call at once) until
    // the returned handle is destroyed. Tests hand in their own.
    using TimerFactory =
        std::function<std::shared_ptr<void>(double interval, std::function<void()> tick)>;
    using Clock = std::function<double()>;  // seconds since 1970-01-01 UTC

    explicit RawDeviceLogger(std::unique_ptr<MotionSource> motion, TimerFactory timers = nullptr,
                             Clock clock = nullptr,
                             std::unique_ptr<ThermalSource> thermal = nullptr);
    // How often the thermal source is read, in seconds.
    static constexpr double kThermalInterval = 1.0;
    ~RawDeviceLogger();

    void setDelegate(std::weak_ptr<DeviceLoggerDelegate> delegate);
    void start(double interval);
    void stop();
    // Returns once a tick that already runs has delivered (after stop: no tick runs any more).
    void waitForTicks();
    // One tick: delivers the latest gyroscope sample, then the latest accelerometer sample.
    void poll();
    // A thermal-state change; delivered only while canWrite is set.
    void thermalStateChanged(ThermalState state);
    void setCanWrite(bool canWrite);
    bool isRunning() const;

  private:
    // What ticks use: a tick holds it for its length, so a logger let go inside its own
    // delegate call (its owner going on the logger's queue) ends only after that tick.
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv7
