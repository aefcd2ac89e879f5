/*
 * Supplies gyroscope and accelerometer samples from three kinds of source behind one polling
 * interface: values computed from a clock, records replayed from a sequence's JSON files relative
 * to when updates started, and the kernel's IIO channel files read on each poll. Each source keeps
 * a running flag or start time under its own mutex, set by startUpdates and cleared by
 * stopUpdates, and every latest call returns none while it is clear. Samples are stamped in
 * motion-clock seconds.
 */
#include "recorder/Sensors/motion_sources.h"

#include <time.h>

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/storage/files.h"
#include "recorder/Sensors/sensor_records.h"

namespace qv7 {

namespace fs = std::filesystem;

// CLOCK_BOOTTIME keeps counting through suspend; its two parts are joined, so 12 s and 500000000
// ns give 12.5.
double motionClockSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// --- synthetic ---

void SyntheticMotionSource::startUpdates(double) {
    // The interval is ignored: each latest call computes its value from the clock at that moment,
    // so nothing queues between polls.
    std::lock_guard lock(mutex_);
    running_ = true;
}

void SyntheticMotionSource::stopUpdates() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

std::optional<GyroscopeData> SyntheticMotionSource::latestGyroscope() {
    std::lock_guard lock(mutex_);
    if (!running_) return std::nullopt;
    const double t = clock_();
    return GyroscopeData{0.2 * std::sin(t), 0.1 * std::cos(t), 0.05 * std::sin(2 * t), t};
}

std::optional<AccelerometerData> SyntheticMotionSource::latestAccelerometer() {
    std::lock_guard lock(mutex_);
    if (!running_) return std::nullopt;
    const double t = clock_();
    return AccelerometerData{0.02 * std::sin(t), -1.0 + 0.01 * std::cos(t), 0.03, t};
}

// --- replay ---

namespace {

// Parsing runs without exceptions, so malformed text shows as a discarded value. The first element
// that fails to decode fails the whole file rather than being skipped. An empty array gives an
// empty vector, which the source then reports as an unavailable sensor.
template <class Record>
platform::Result<std::vector<Record>> readRecords(
    const fs::path& file, platform::Result<Record> (*decode)(const nlohmann::json&)) {
    auto text = platform::storage::readText(file);
    if (!text) return platform::fail(text.error());
    auto array = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (array.is_discarded() || !array.is_array())
        return platform::fail(file.string() + " is not a JSON array");
    std::vector<Record> records;
    for (const auto& object : array) {
        auto record = decode(object);
        if (!record) return platform::fail(record.error());
        records.push_back(*record);
    }
    return records;
}

}  // namespace

ReplayMotionSource::ReplayMotionSource(std::vector<GyroscopeData> gyroscope,
                                       std::vector<AccelerometerData> accelerometer, Clock clock)
    : gyroscope_(std::move(gyroscope)),
      accelerometer_(std::move(accelerometer)),
      clock_(std::move(clock)) {}

// Gyroscope records are read first; when they fail, the accelerometer file is not read. The
// constructor is private, so the object is made with new.
platform::Result<std::unique_ptr<ReplayMotionSource>> ReplayMotionSource::load(
    const fs::path& folder, Clock clock) {
    auto gyroscope = readRecords<GyroscopeData>(folder / "gyroscope.json", gyroscopeFromJson);
    if (!gyroscope) return platform::fail(gyroscope.error());
    auto accelerometer =
        readRecords<AccelerometerData>(folder / "accelerometer.json", accelerometerFromJson);
    if (!accelerometer) return platform::fail(accelerometer.error());
    return std::unique_ptr<ReplayMotionSource>(
        new ReplayMotionSource(std::move(*gyroscope), std::move(*accelerometer), std::move(clock)));
}

void ReplayMotionSource::startUpdates(double) {
    std::lock_guard lock(mutex_);
    startedAt_ = clock_();
}

void ReplayMotionSource::stopUpdates() {
    std::lock_guard lock(mutex_);
    startedAt_.reset();
}

// Scans in file order and stops at the first record further from the first record than the elapsed
// time, so it relies on ascending timestamps. Example: records at 100.0, 100.5 and 101.2, started
// at 50.0, called at 50.8: elapsed is 0.8, 100.5 is kept, 101.2 stops the scan, and the result is
// stamped 50.5. After the last record has passed, it keeps being returned.
template <class Record>
std::optional<Record> ReplayMotionSource::latest(const std::vector<Record>& records) {
    std::lock_guard lock(mutex_);
    if (!startedAt_ || records.empty()) return std::nullopt;
    const double elapsed = clock_() - *startedAt_;
    const double first = records.front().timestamp;
    std::optional<Record> found;
    for (const auto& record : records) {
        if (record.timestamp - first > elapsed) break;
        found = record;
    }
    // Played now, on the motion clock like the frames, whatever clock the file was written on.
    if (found) found->timestamp = *startedAt_ + (found->timestamp - first);
    return found;
}

std::optional<GyroscopeData> ReplayMotionSource::latestGyroscope() {
    return latest(gyroscope_);
}

std::optional<AccelerometerData> ReplayMotionSource::latestAccelerometer() {
    return latest(accelerometer_);
}

// --- IIO ---

namespace {

// A missing file or text that does not start with a number gives none.
std::optional<double> readNumber(const fs::path& file) {
    std::ifstream in(file);
    double value;
    if (!(in >> value)) return std::nullopt;
    return value;
}

// The three axes of a channel kind ("anglvel", "accel") in its unit, scaled.
std::optional<std::array<double, 3>> readAxes(const fs::path& device, const std::string& kind) {
    // A per-axis scale wins over the shared one, and 1.0 stands when neither exists: raw 512 with
    // only a shared scale of 0.001 gives 0.512. A missing raw file for any axis makes the whole
    // reading none.
    auto sharedScale = readNumber(device / ("in_" + kind + "_scale"));
    std::array<double, 3> values{};
    const char* axes[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        auto raw = readNumber(device / ("in_" + kind + "_" + axes[i] + "_raw"));
        if (!raw) return std::nullopt;
        auto scale = readNumber(device / ("in_" + kind + "_" + axes[i] + "_scale"));
        values[i] = *raw * scale.value_or(sharedScale.value_or(1.0));
    }
    return values;
}

}  // namespace

// Entries come in directory order, which is not sorted; the first with each channel kind is kept,
// and one device may serve as both. A root that cannot be read sets the error code and yields no
// entries, so the result is none.
std::unique_ptr<IioMotionSource> IioMotionSource::find(const fs::path& root) {
    std::error_code error;
    fs::path gyroscope, accelerometer;
    for (const auto& entry : fs::directory_iterator(root, error)) {
        const fs::path device = entry.path();
        if (gyroscope.empty() && fs::exists(device / "in_anglvel_x_raw")) gyroscope = device;
        if (accelerometer.empty() && fs::exists(device / "in_accel_x_raw")) accelerometer = device;
    }
    if (gyroscope.empty() || accelerometer.empty()) return nullptr;
    return std::unique_ptr<IioMotionSource>(new IioMotionSource(gyroscope, accelerometer));
}

void IioMotionSource::startUpdates(double) {
    std::lock_guard lock(mutex_);
    running_ = true;
}

void IioMotionSource::stopUpdates() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

// The lock covers only the running check, so stop never waits for the file reads, and a read begun
// just before stop can still return a sample.
std::optional<GyroscopeData> IioMotionSource::latestGyroscope() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return std::nullopt;
    }
    auto axes = readAxes(gyroscope_, "anglvel");  // radians a second
    if (!axes) return std::nullopt;
    return GyroscopeData{(*axes)[0], (*axes)[1], (*axes)[2], motionClockSeconds()};
}

std::optional<AccelerometerData> IioMotionSource::latestAccelerometer() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return std::nullopt;
    }
    auto axes = readAxes(accelerometer_, "accel");  // metres a second squared
    if (!axes) return std::nullopt;
    // Converts metres a second squared into multiples of standard gravity, so 9.80665 reads as
    // 1.0.
    constexpr double kStandardGravity = 9.80665;
    return AccelerometerData{(*axes)[0] / kStandardGravity, (*axes)[1] / kStandardGravity,
                             (*axes)[2] / kStandardGravity, motionClockSeconds()};
}

std::unique_ptr<MotionSource> defaultMotionSource() {
    return IioMotionSource::find();
}

}  // namespace qv7
