#pragma once
// Where the device logger's readings come from on Linux. A motion source keeps the latest
// gyroscope and accelerometer sample, as the phone's motion manager does; the logger polls it.
//
//   IioMotionSource       the kernel's industrial-I/O sensors (/sys/bus/iio/devices), when the
//                         machine has a gyroscope and an accelerometer there
//   ReplayMotionSource    the records of an earlier sequence ("gyroscope.json",
//                         "accelerometer.json"), played back at their own pace
//   SyntheticMotionSource smooth made-up readings, for demonstrations and tests
//
// Every source is safe to call from any thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "qv7/sensor_data.h"

namespace qv7 {

class MotionSource {
  public:
    virtual ~MotionSource() = default;
    virtual bool isGyroAvailable() const = 0;
    virtual bool isAccelerometerAvailable() const = 0;
    virtual void startUpdates(double interval) = 0;
    virtual void stopUpdates() = 0;
    // The latest samples; none before the first.
    virtual std::optional<GyroscopeData> latestGyroscope() = 0;
    virtual std::optional<AccelerometerData> latestAccelerometer() = 0;
};

// Seconds on the motion clock: the time since the machine started.
double motionClockSeconds();

class SyntheticMotionSource final : public MotionSource {
  public:
    using Clock = std::function<double()>;  // seconds on the motion clock
    explicit SyntheticMotionSource(Clock clock = motionClockSeconds) : clock_(std::move(clock)) {}
    bool isGyroAvailable() const override { return true; }
    bool isAccelerometerAvailable() const override { return true; }
    void startUpdates(double) override;
    void stopUpdates() override;
    std::optional<GyroscopeData> latestGyroscope() override;
    std::optional<AccelerometerData> latestAccelerometer() override;

  private:
    Clock clock_;
    std::mutex mutex_;
    bool running_ = false;
};

class ReplayMotionSource final : public MotionSource {
  public:
    using Clock = std::function<double()>;
    // Reads "gyroscope.json" and "accelerometer.json" of the folder; fails when either is
    // missing or not an array of records.
    static platform::Result<std::unique_ptr<ReplayMotionSource>> load(
        const std::filesystem::path& folder, Clock clock = motionClockSeconds);
    bool isGyroAvailable() const override { return !gyroscope_.empty(); }
    bool isAccelerometerAvailable() const override { return !accelerometer_.empty(); }
    void startUpdates(double) override;
    void stopUpdates() override;
    // The last record whose time since the first record has passed since startUpdates,
    // stamped on the source's clock: the start time plus its time since the first record.
    std::optional<GyroscopeData> latestGyroscope() override;
    std::optional<AccelerometerData> latestAccelerometer() override;

  private:
    ReplayMotionSource(std::vector<GyroscopeData> gyroscope,
                       std::vector<AccelerometerData> accelerometer, Clock clock);
    template <class Record>
    std::optional<Record> latest(const std::vector<Record>& records);

    std::vector<GyroscopeData> gyroscope_;
    std::vector<AccelerometerData> accelerometer_;
    Clock clock_;
    std::mutex mutex_;
    std::optional<double> startedAt_;
};

class IioMotionSource final : public MotionSource {
  public:
    // The first IIO device with angular-velocity channels and the first with acceleration
    // channels below `root` (normally /sys/bus/iio/devices); none when either is missing.
    static std::unique_ptr<IioMotionSource> find(
        const std::filesystem::path& root = "/sys/bus/iio/devices");
    bool isGyroAvailable() const override { return true; }
    bool isAccelerometerAvailable() const override { return true; }
    void startUpdates(double) override;
    void stopUpdates() override;
    std::optional<GyroscopeData> latestGyroscope() override;
    std::optional<AccelerometerData> latestAccelerometer() override;

  private:
    IioMotionSource(std::filesystem::path gyroscope, std::filesystem::path accelerometer)
        : gyroscope_(std::move(gyroscope)), accelerometer_(std::move(accelerometer)) {}
    std::filesystem::path gyroscope_;
    std::filesystem::path accelerometer_;
    std::mutex mutex_;
    bool running_ = false;
};

// The motion source of this machine: its IIO sensors, or none.
std::unique_ptr<MotionSource> defaultMotionSource();

}  // namespace qv7
