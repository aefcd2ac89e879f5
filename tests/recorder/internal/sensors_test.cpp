// ctest-label: recorder
// Sensor records and logs: the JSON forms, the timestamp file, the device logger's ticks and
// timers, and the replay source.
#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "recorder/Sensors/raw_device_logger.h"
#include "recorder/Sensors/sensor_records.h"
#include "recorder/Sensors/thermal_source.h"
#include "recorder_fixture.h"
#include "tests/support/progress_wait.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks the sensor side of the recorder: the JSON forms of the motion and thermal records, the
// timestamp text file, the device logger that samples a motion source on a timer and reports
// thermal changes, the sysfs thermal source and the replay and IIO motion sources. Collector
// stores each record it is handed, under a mutex because the real timer delivers on another
// thread. ManualTimers is handed to the logger as its timer factory; its timers fire only when the
// test calls tickAll, and it tracks them through weak pointers so the test can see when the logger
// lets one go. writeZones builds a fake sysfs thermal tree, which SysfsThermalSource::find then
// reads. OwningDelegate checks that a logger can be destroyed from inside one of its own
// deliveries.
TEST(SensorRecordsTest, JsonFormsRoundTripAndRejectMissingMembers) {
    const GyroscopeData gyroscope{0.5, -0.25, 1.0, 12.5};
    // The two sides are compared as json values, so the order of the members does not matter.
    EXPECT_EQ(toJson(gyroscope), (json{{"x", 0.5}, {"y", -0.25}, {"z", 1.0}, {"timestamp", 12.5}}));
    EXPECT_EQ(*gyroscopeFromJson(toJson(gyroscope)), gyroscope);
    const ThermalData thermal{"FAIR", 1700000000.5};
    EXPECT_EQ(*thermalFromJson(toJson(thermal)), thermal);
    // The timestamp member is missing, so the result is an error rather than a record.
    EXPECT_FALSE(accelerometerFromJson(json{{"x", 1}, {"y", 1}, {"z", 1}}).ok());
    // The state is present but is a number, not text, and it is refused as well.
    EXPECT_FALSE(thermalFromJson(json{{"state", 3}, {"timestamp", 1}}).ok());

    // An empty list still encodes, as an empty JSON array.
    EXPECT_EQ(*encodeRecords(std::vector<AccelerometerData>{}), "[]");
    // A single NaN component makes the whole encoding fail.
    EXPECT_FALSE(encodeRecords(std::vector<AccelerometerData>{{std::nan(""), 0, 0, 0}}).ok());
}

class TimeLoggerTest : public test::RecorderTest {};

TEST_F(TimeLoggerTest, LinesAreShortestTextsAndSaveEmptiesTheText) {
    TimeLogger logger;
    const fs::path file = documents() / "timestamps.txt";
    // Saving before anything has been appended succeeds and writes an empty file.
    EXPECT_TRUE(logger.save(file.string()));
    EXPECT_EQ(test::readFile(file), "");
    // These values show how each line is written: 3.0 keeps its ".0", 1234567.0000001 keeps every
    // digit it needs and 1e-7 is written in exponent form as "1e-07".
    for (double t : {12.5, 3.0, 0.1, 1234567.0000001, 1e-7}) logger.append(t);
    EXPECT_EQ(logger.timestamps(), "12.5\n3.0\n0.1\n1234567.0000001\n1e-07\n");
    // Saving writes the collected text and then clears it, so the next save below writes an empty
    // file.
    EXPECT_TRUE(logger.save(file.string()));
    EXPECT_EQ(test::readFile(file), "12.5\n3.0\n0.1\n1234567.0000001\n1e-07\n");
    EXPECT_EQ(logger.timestamps(), "");
    EXPECT_TRUE(logger.save(file.string()));
    EXPECT_EQ(test::readFile(file), "");

    logger.append(1.0);
    // The parent folder does not exist, so the save fails and the text is kept for a later
    // attempt.
    EXPECT_FALSE(logger.save((documents() / "missing" / "t.txt").string()));
    EXPECT_EQ(logger.timestamps(), "1.0\n");
}

struct Collector : DeviceLoggerDelegate {
    std::mutex mutex;
    std::vector<GyroscopeData> gyroscope;
    std::vector<AccelerometerData> accelerometer;
    std::vector<ThermalData> thermal;
    void didReceive(const GyroscopeData& d) override {
        std::lock_guard lock(mutex);
        gyroscope.push_back(d);
    }
    void didReceive(const AccelerometerData& d) override {
        std::lock_guard lock(mutex);
        accelerometer.push_back(d);
    }
    void didReceive(const ThermalData& d) override {
        std::lock_guard lock(mutex);
        thermal.push_back(d);
    }
};

// Timers that tick only when the test says so.
struct ManualTimers {
    struct Timer {
        double interval;
        std::function<void()> tick;
    };
    // Weak pointers keep the factory from holding the timers alive: only the logger owns each one,
    // so an expired entry means the logger released that timer.
    std::vector<std::weak_ptr<Timer>> made;
    RawDeviceLogger::TimerFactory factory() {
        return [this](double interval, std::function<void()> tick) {
            auto timer = std::make_shared<Timer>(Timer{interval, std::move(tick)});
            made.push_back(timer);
            // The logger receives an opaque handle and stops the timer by dropping it.
            return std::shared_ptr<void>(timer);
        };
    }
    // Counts the timers the logger still holds.
    int alive() const {
        int count = 0;
        for (const auto& timer : made) count += !timer.expired();
        return count;
    }
    // Fires every timer that is still held, in the order they were made, and skips any that have
    // expired.
    void tickAll() {
        for (const auto& weak : made) {
            if (auto timer = weak.lock()) timer->tick();
        }
    }
};

TEST(DeviceLoggerTest, TicksDeliverTheLatestSamplesAndASecondStartReplacesTheTimer) {
    // The motion source stamps its samples from now, while the third constructor argument is the
    // clock used to stamp thermal records.
    double now = 50.0;
    ManualTimers timers;
    auto collector = std::make_shared<Collector>();
    RawDeviceLogger logger(std::make_unique<SyntheticMotionSource>([&] { return now; }),
                           timers.factory(), [] { return 1700000000.0; });
    logger.setDelegate(collector);
    logger.start(0.01);
    // Each start with a motion source asks the factory for exactly one timer.
    ASSERT_EQ(timers.made.size(), 1u);
    EXPECT_EQ(timers.made[0].lock()->interval, 0.01);
    timers.tickAll();
    timers.tickAll();  // nothing newer: the same sample again
    now = 50.5;
    logger.start(0.01);  // without stop: the first timer goes
    EXPECT_EQ(timers.alive(), 1);
    timers.tickAll();
    // Three ticks reached the delegate, two before the restart and one after it, and each tick
    // delivered one gyroscope and one accelerometer sample.
    ASSERT_EQ(collector->gyroscope.size(), 3u);
    ASSERT_EQ(collector->accelerometer.size(), 3u);
    EXPECT_EQ(collector->gyroscope[0], collector->gyroscope[1]);
    // The sample taken after the restart carries the clock's new value.
    EXPECT_EQ(collector->gyroscope[2].timestamp, 50.5);

    // Thermal changes only while writing.
    logger.thermalStateChanged(ThermalState::serious);
    // The serious change just above was dropped because writing was not yet allowed.
    logger.setCanWrite(true);
    logger.thermalStateChanged(ThermalState::critical);
    ASSERT_EQ(collector->thermal.size(), 1u);
    // The state is delivered as upper-case text and stamped with the thermal clock, not the motion
    // clock.
    EXPECT_EQ(collector->thermal[0], (ThermalData{"CRITICAL", 1700000000.0}));

    logger.stop();
    // Stopping releases the timer.
    EXPECT_EQ(timers.alive(), 0);
    EXPECT_FALSE(logger.isRunning());
}

TEST(DeviceLoggerTest, WithoutSensorsOnlyThermalChangesAreDelivered) {
    ManualTimers timers;
    auto collector = std::make_shared<Collector>();
    // There is no motion source and no thermal clock is given.
    RawDeviceLogger logger(nullptr, timers.factory());
    logger.setDelegate(collector);
    logger.start(0.01);
    // With no motion source, start makes no timer at all.
    EXPECT_TRUE(timers.made.empty());
    logger.setCanWrite(true);
    logger.thermalStateChanged(ThermalState::nominal);
    // The change is still delivered because writing is allowed.
    EXPECT_EQ(collector->thermal.size(), 1u);
    logger.stop();
}

TEST(DeviceLoggerTest, RealTimerDeliversOnItsQueueAndDropsDeliveriesToAGoneDelegate) {
    auto collector = std::make_shared<Collector>();
    // With no timer factory, the logger runs a real timer on its own queue.
    RawDeviceLogger logger(std::make_unique<SyntheticMotionSource>());
    logger.setDelegate(collector);
    logger.start(0.005);
    // The delegate is written from the logger's thread, so the count is read under the same mutex.
    const auto delivered = [&] {
        std::lock_guard lock(collector->mutex);
        return collector->gyroscope.size();
    };
    // Waits until three gyroscope samples have arrived, using the running count as the measure of
    // progress.
    korvane::test::waitWhileAdvancing([&] { return delivered() >= 3; }, delivered);
    logger.stop();
    std::lock_guard lock(collector->mutex);
    EXPECT_GE(collector->gyroscope.size(), 3u);
}

// A delegate that owns the logger and lets it go inside a delivery, on the logger's own queue.
struct OwningDelegate : DeviceLoggerDelegate {
    std::mutex mutex;
    std::unique_ptr<RawDeviceLogger> logger;
    bool armed = false;  // once the owner's own call on the logger (start) has returned
    int deliveries = 0;  // once armed
    std::promise<void> letGo;
    // Only the first delivery after arming moves the logger out. The logger is destroyed only
    // after the lock has been released, so this delegate's mutex is never held while the
    // destructor runs.
    void deliver() {
        std::unique_ptr<RawDeviceLogger> last;
        {
            std::lock_guard lock(mutex);
            // A delivery that arrives while start is still running is ignored, so the logger is
            // never destroyed in the middle of the owner's own call.
            if (!armed || ++deliveries != 1) return;
            last = std::move(logger);
        }
        last.reset();
        // Wakes the test once the logger has been destroyed.
        letGo.set_value();
    }
    void didReceive(const GyroscopeData&) override { deliver(); }
    void didReceive(const AccelerometerData&) override { deliver(); }
    void didReceive(const ThermalData&) override { deliver(); }
};

TEST(DeviceLoggerTest, ALoggerLetGoInsideItsOwnDeliveryEndsAfterThatTick) {
    auto owner = std::make_shared<OwningDelegate>();
    auto gone = owner->letGo.get_future();
    owner->logger = std::make_unique<RawDeviceLogger>(std::make_unique<SyntheticMotionSource>());
    owner->logger->setDelegate(owner);
    owner->logger->start(0.005);
    {
        std::lock_guard lock(owner->mutex);
        owner->armed = true;
    }
    // Bounds the wait, so a logger that never delivers fails the test instead of hanging it.
    ASSERT_EQ(gone.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // ten ticks' time
    std::lock_guard lock(owner->mutex);
    EXPECT_EQ(owner->deliveries, 1);  // not even the rest of that tick
}

// A thermal zone folder as the kernel lays it out: "temp" and numbered trip points.
struct FakeZone {
    // The value is in millidegrees, as in the kernel's thermal files; with no value, no temp file
    // is written and the zone cannot be read.
    std::optional<long> temperature;
    // Each pair is a trip temperature and its type, written as trip_point_N_temp and
    // trip_point_N_type.
    std::vector<std::pair<long, std::string>> trips;
    bool disabled = false;
};

void writeZones(const fs::path& root, const std::vector<FakeZone>& zones) {
    // The folder is wiped first, so each case sees only its own zones.
    fs::remove_all(root);
    for (size_t n = 0; n < zones.size(); ++n) {
        const fs::path zone = root / ("thermal_zone" + std::to_string(n));
        fs::create_directories(zone);
        test::writeFile(zone / "type", "x86_pkg_temp\n");
        test::writeFile(zone / "mode", zones[n].disabled ? "disabled\n" : "enabled\n");
        if (zones[n].temperature)
            test::writeFile(zone / "temp", std::to_string(*zones[n].temperature) + "\n");
        for (size_t t = 0; t < zones[n].trips.size(); ++t) {
            const std::string prefix = "trip_point_" + std::to_string(t);
            test::writeFile(zone / (prefix + "_temp"),
                            std::to_string(zones[n].trips[t].first) + "\n");
            test::writeFile(zone / (prefix + "_type"), zones[n].trips[t].second + "\n");
        }
    }
    // Not a zone: the kernel's cooling devices sit beside them.
    fs::create_directories(root / "cooling_device0");
}

class ThermalTest : public test::RecorderTest {
  protected:
    fs::path root() const { return home_.root() / "thermal"; }
    // Trip temperatures against the expected states: at 50000 the result becomes fair (active), at
    // 80000 serious (passive), and at 95000 or 100000 critical (hot, critical).
    const std::vector<std::pair<long, std::string>> laptop_{
        {50000, "active"}, {80000, "passive"}, {95000, "hot"}, {100000, "critical"}};
};

TEST_F(ThermalTest, ZoneTemperaturesAgainstTheirTripPointsGiveTheState) {
    struct Case {
        const char* name;
        std::vector<FakeZone> zones;
        ThermalState expected;
    };
    // Reaching a trip counts: 50000 equals the active trip and gives fair, while 85000 is past
    // passive but below hot and gives serious. Trips at 0 and -273000 are ignored, so 45000 is
    // judged against passive alone. An unreadable zone still lets find succeed because its trip
    // points exist.
    const std::vector<Case> cases{
        {"cool", {{45000, laptop_}}, ThermalState::nominal},
        {"fans on", {{50000, laptop_}}, ThermalState::fair},
        {"throttling", {{85000, laptop_}}, ThermalState::serious},
        {"hot", {{96000, laptop_}}, ThermalState::critical},
        {"critical", {{120000, laptop_}}, ThermalState::critical},
        {"the worst zone counts", {{45000, laptop_}, {81000, laptop_}}, ThermalState::serious},
        {"a disabled zone does not count",
         {{45000, laptop_}, {120000, laptop_, true}},
         ThermalState::nominal},
        {"unused trip points do not count",
         {{45000, {{0, "critical"}, {-273000, "hot"}, {80000, "passive"}}}},
         ThermalState::nominal},
        {"no zone can be read", {{std::nullopt, laptop_}}, ThermalState::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeZones(root(), c.zones);
        auto source = SysfsThermalSource::find(root());
        ASSERT_TRUE(source);
        EXPECT_EQ(source->currentState(), c.expected);
    }
    // No zones, or zones without trip points: no thermal source at all.
    writeZones(root(), {});
    // An empty folder, a zone with no trip points and a missing folder each give no source.
    EXPECT_FALSE(SysfsThermalSource::find(root()));
    writeZones(root(), {{40000, {}}});
    EXPECT_FALSE(SysfsThermalSource::find(root()));
    EXPECT_FALSE(SysfsThermalSource::find(home_.root() / "missing"));
}

TEST_F(ThermalTest, TheLoggerDeliversEachChangeWhileWriting) {
    writeZones(root(), {{45000, laptop_}});
    ManualTimers timers;
    auto collector = std::make_shared<Collector>();
    double now = 1700000000.0;
    RawDeviceLogger logger(
        nullptr, timers.factory(), [&] { return now; }, SysfsThermalSource::find(root()));
    logger.setDelegate(collector);
    logger.start(0.01);
    ASSERT_EQ(timers.made.size(), 1u) << "no motion sensors: the thermal reading only";
    // Thermal state is polled at the logger's own thermal interval, not at the 0.01 s rate that
    // was asked for.
    EXPECT_EQ(timers.made[0].lock()->interval, RawDeviceLogger::kThermalInterval);

    timers.tickAll();  // nominal, while not writing: nothing
    writeZones(root(), {{85000, laptop_}});
    timers.tickAll();  // serious, still not writing
    // The logger kept tracking the state while it could not write, so allowing writing does not by
    // itself deliver the serious state it already holds.
    logger.setCanWrite(true);
    timers.tickAll();  // no change: nothing
    writeZones(root(), {{100000, laptop_}});
    // 100000 reaches the critical trip; this change is stamped 1700000003.0, and the second tick
    // finds nothing new.
    now += 3;
    timers.tickAll();
    timers.tickAll();
    // 60000 is past active but below passive, which gives fair, stamped 1700000005.0.
    writeZones(root(), {{60000, laptop_}});
    now += 2;
    timers.tickAll();
    {
        std::lock_guard lock(collector->mutex);
        EXPECT_EQ(collector->thermal,
                  (std::vector<ThermalData>{{"CRITICAL", 1700000003.0}, {"FAIR", 1700000005.0}}));
    }
    logger.stop();
    EXPECT_EQ(timers.alive(), 0);
}

class ReplayTest : public test::RecorderTest {};

TEST_F(ReplayTest, PlaysRecordsAtTheirOwnPace) {
    // The two gyroscope records are 0.5 s apart in file time.
    test::writeFile(
        documents() / "gyroscope.json",
        R"([{"x":1,"y":0,"z":0,"timestamp":10.0},{"x":2,"y":0,"z":0,"timestamp":10.5}])");
    test::writeFile(documents() / "accelerometer.json",
                    R"([{"x":0,"y":-1,"z":0,"timestamp":10.0}])");
    double now = 100;
    // Reads gyroscope.json and accelerometer.json from the folder, using the given clock.
    auto source = ReplayMotionSource::load(documents(), [&] { return now; });
    ASSERT_TRUE(source.ok());
    auto& replay = **source;
    // Nothing is available before updates start.
    EXPECT_FALSE(replay.latestGyroscope());
    // Starting at now = 100 ties the first record's timestamp of 10.0 to 100, so the record at
    // 10.5 falls due at 100.5.
    replay.startUpdates(0.01);
    EXPECT_EQ(replay.latestGyroscope()->x, 1);
    now = 100.49;
    EXPECT_EQ(replay.latestGyroscope()->x, 1);
    now = 100.5;
    EXPECT_EQ(replay.latestGyroscope()->x, 2);
    // Stamped on the replay's clock (the frames'), not the file's.
    EXPECT_EQ(replay.latestGyroscope()->timestamp, 100.5);
    EXPECT_EQ(replay.latestAccelerometer()->timestamp, 100.0);
    EXPECT_EQ(replay.latestAccelerometer()->y, -1);

    test::writeFile(documents() / "accelerometer.json", R"({"not":"an array"})");
    // A file that is not an array makes the load fail.
    EXPECT_FALSE(ReplayMotionSource::load(documents()).ok());
}

TEST_F(ReplayTest, IioSourceReadsScaledChannels) {
    const fs::path gyro = documents() / "iio" / "iio:device0";
    const fs::path accel = documents() / "iio" / "iio:device1";
    fs::create_directories(gyro);
    fs::create_directories(accel);
    for (auto axis : {"x", "y", "z"}) {
        test::writeFile(gyro / (std::string("in_anglvel_") + axis + "_raw"), "100\n");
        test::writeFile(accel / (std::string("in_accel_") + axis + "_raw"), "-1000\n");
    }
    // A reading is the raw value times the scale: 100 × 0.001 gives 0.1. The accelerometer's -1000
    // × 0.00980665 is -9.80665, and the expected -1.0 shows it is then reported in units of
    // standard gravity.
    test::writeFile(gyro / "in_anglvel_scale", "0.001\n");
    test::writeFile(accel / "in_accel_scale", "0.00980665\n");
    auto source = IioMotionSource::find(documents() / "iio");
    ASSERT_TRUE(source);
    source->startUpdates(0.01);
    EXPECT_NEAR(source->latestGyroscope()->x, 0.1, 1e-12);
    EXPECT_NEAR(source->latestAccelerometer()->z, -1.0, 1e-12);
    // With no device folders, find gives no source.
    EXPECT_FALSE(IioMotionSource::find(documents() / "nothing"));
}

}  // namespace
}  // namespace qv7
