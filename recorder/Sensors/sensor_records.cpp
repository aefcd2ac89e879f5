/*
 * Converts the three sensor record types to and from JSON objects, writes arrays of them as
 * compact JSON text, and keeps the per-frame timestamp text that TimeLogger saves. Gyroscope and
 * accelerometer records share one template in each direction, because both hold x, y, z and
 * timestamp as doubles. Thermal records carry a state string instead. encodeRecords refuses any
 * record holding a non-finite number before it serialises, and TimeLogger gathers lines until a
 * save succeeds.
 */
#include "recorder/Sensors/sensor_records.h"

#include <cmath>
#include <fstream>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "platform/base/value_text.h"

namespace qv7 {

namespace {

template <class Record>
nlohmann::json motionJson(const Record& data) {
    return {{"x", data.x}, {"y", data.y}, {"z", data.z}, {"timestamp", data.timestamp}};
}

// Reads the four members in a fixed order through parallel key and field-pointer tables, and the
// first absent or non-numeric member fails. For example, {"x":1,"y":2,"timestamp":4} fails with
// "no number for z". Integer members are accepted and read as doubles.
template <class Record>
platform::Result<Record> motionFromJson(const nlohmann::json& object) {
    if (!object.is_object()) return platform::fail("a motion record is not an object");
    Record record;
    const char* keys[4] = {"x", "y", "z", "timestamp"};
    double* fields[4] = {&record.x, &record.y, &record.z, &record.timestamp};
    for (int i = 0; i < 4; ++i) {
        auto member = object.find(keys[i]);
        if (member == object.end() || !member->is_number())
            return platform::fail(std::string("no number for ") + keys[i]);
        *fields[i] = member->get<double>();
    }
    return record;
}

bool finite(const GyroscopeData& d) {
    return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) &&
           std::isfinite(d.timestamp);
}
bool finite(const AccelerometerData& d) {
    return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) &&
           std::isfinite(d.timestamp);
}
// Only the timestamp is checked, because the state is text and has no non-finite value.
bool finite(const ThermalData& d) {
    return std::isfinite(d.timestamp);
}

}  // namespace

nlohmann::json toJson(const GyroscopeData& data) {
    return motionJson(data);
}
nlohmann::json toJson(const AccelerometerData& data) {
    return motionJson(data);
}
nlohmann::json toJson(const ThermalData& data) {
    return {{"state", data.state}, {"timestamp", data.timestamp}};
}

platform::Result<GyroscopeData> gyroscopeFromJson(const nlohmann::json& object) {
    return motionFromJson<GyroscopeData>(object);
}
platform::Result<AccelerometerData> accelerometerFromJson(const nlohmann::json& object) {
    return motionFromJson<AccelerometerData>(object);
}
platform::Result<ThermalData> thermalFromJson(const nlohmann::json& object) {
    if (!object.is_object()) return platform::fail("a thermal record is not an object");
    auto state = object.find("state");
    auto timestamp = object.find("timestamp");
    if (state == object.end() || !state->is_string()) return platform::fail("no state text");
    if (timestamp == object.end() || !timestamp->is_number())
        return platform::fail("no timestamp number");
    return ThermalData{state->get<std::string>(), timestamp->get<double>()};
}

// Stops at the first non-finite record, so no partial array is ever returned. An empty vector
// gives "[]".
template <class Record>
platform::Result<std::string> encodeRecords(const std::vector<Record>& records) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& record : records) {
        if (!finite(record))
            return platform::fail("a sensor record holds a number JSON cannot hold");
        array.push_back(toJson(record));
    }
    return array.dump();
}

// The template is defined in this file, so these three instantiations are the record types that
// code elsewhere can encode.
template platform::Result<std::string> encodeRecords(const std::vector<GyroscopeData>&);
template platform::Result<std::string> encodeRecords(const std::vector<AccelerometerData>&);
template platform::Result<std::string> encodeRecords(const std::vector<ThermalData>&);

void TimeLogger::append(double timestamp) {
    timestamps_ += platform::doubleText(timestamp);
    timestamps_ += '\n';
}

// The stream is checked after close, so a failed open, a failed write or a failed final flush all
// give false. The text is cleared only on success, so a later save retries with everything
// appended since.
bool TimeLogger::save(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << timestamps_;
    out.close();
    if (!out) {
        spdlog::warn("recorder: cannot write {}", path);
        return false;
    }
    timestamps_.clear();
    return true;
}

}  // namespace qv7
