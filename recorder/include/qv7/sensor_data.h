#pragma once
// Sensor records logged next to the frames of a recording. Each is written to its sequence's
// JSON file ("gyroscope.json", "accelerometer.json", "thermal.json") as an object with
// exactly these members.

#include <string>

namespace qv7 {

// A rotation rate in radians a second about the device's axes; `timestamp` in seconds on the
// motion clock (since the device started), written to a sequence's files as seconds since 1970.
struct GyroscopeData {
    double x = 0;
    double y = 0;
    double z = 0;
    double timestamp = 0;
    bool operator==(const GyroscopeData&) const = default;
};

// An acceleration in units of g along the device's axes; `timestamp` as above.
struct AccelerometerData {
    double x = 0;
    double y = 0;
    double z = 0;
    double timestamp = 0;
    bool operator==(const AccelerometerData&) const = default;
};

// A thermal-state change: "NOMINAL", "FAIR", "SERIOUS", "CRITICAL" or "UNKNOWN", and the
// moment in seconds since 1970-01-01 UTC.
struct ThermalData {
    std::string state;
    double timestamp = 0;
    bool operator==(const ThermalData&) const = default;
};

}  // namespace qv7
