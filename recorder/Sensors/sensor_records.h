#pragma once
// JSON forms of the sensor records and the timestamp lines of "timestamps.txt".

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/result.h"
#include "qv7/sensor_data.h"

namespace qv7 {

nlohmann::json toJson(const GyroscopeData& data);
nlohmann::json toJson(const AccelerometerData& data);
nlohmann::json toJson(const ThermalData& data);
// Each fails on a missing or mistyped member.
platform::Result<GyroscopeData> gyroscopeFromJson(const nlohmann::json& object);
platform::Result<AccelerometerData> accelerometerFromJson(const nlohmann::json& object);
platform::Result<ThermalData> thermalFromJson(const nlohmann::json& object);

// A JSON array of the records, compact; fails when a number is not finite (JSON has none).
template <class Record>
platform::Result<std::string> encodeRecords(const std::vector<Record>& records);

// TimeLogger: the timestamp lines of the stored frames, one per frame: the shortest text that
// reads back as the same double, always with a fractional part ("12.5", "3.0"), and a line
// feed. Not guarded: the sequence store appends and saves under its own lock.
class TimeLogger {
  public:
    void append(double timestamp);
    const std::string& timestamps() const { return timestamps_; }
    void clear() { timestamps_.clear(); }
    // Writes the text (replacing the file); on success the text is emptied. False, with the
    // text kept, when the file cannot be written.
    bool save(const std::string& path);

  private:
    std::string timestamps_;
};

}  // namespace qv7
