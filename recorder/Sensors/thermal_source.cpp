/*
 * Finds the machine's thermal zones under a sysfs root and reports the worst thermal state among
 * them, rereading the zone files on every call. Small helpers read a file's first line or its
 * leading integer, list the entries named thermal_zone*, and collect a zone's usable trip points
 * in index order. find only checks that some zone has a trip point. currentState then compares
 * each enabled zone's temperature with its trips and keeps the most severe result.
 */
#include "recorder/Sensors/thermal_source.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace qv7 {

namespace fs = std::filesystem;

namespace {

// The first line of a small sysfs file, without its line feed.
std::optional<std::string> readZoneLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

std::optional<long> readZoneNumber(const fs::path& path) {
    auto line = readZoneLine(path);
    if (!line) return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(line->data(), line->data() + line->size(), value);
    // A line without leading digits fails, and any trailing text is ignored. For example, the line
    // "45000" gives 45000.
    if (error != std::errc() || end == line->data()) return std::nullopt;
    return value;
}

// Worse states compare greater; unknown is not one of them.
int thermalSeverity(ThermalState state) {
    switch (state) {
        case ThermalState::nominal:
            return 0;
        case ThermalState::fair:
            return 1;
        case ThermalState::serious:
            return 2;
        case ThermalState::critical:
            return 3;
        case ThermalState::unknown:
            return -1;
    }
    return -1;
}

std::optional<ThermalState> thermalTripState(const std::string& type) {
    if (type == "active") return ThermalState::fair;
    if (type == "passive") return ThermalState::serious;
    if (type == "hot" || type == "critical") return ThermalState::critical;
    return std::nullopt;
}

struct ThermalTrip {
    long temperature;
    ThermalState state;
};

std::vector<fs::path> thermalZones(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code error;
    // An error opening or advancing the directory ends the listing with whatever was found so far,
    // so an unreadable root yields no zones.
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("thermal_zone")) found.push_back(it->path());
    }
    return found;
}

std::vector<ThermalTrip> thermalTrips(const fs::path& zone) {
    std::vector<ThermalTrip> found;
    // Trip indices are read from 0 upward and stop at the first index whose temperature or type
    // file is missing or unreadable. Trips of an unrecognised type, or with a temperature at or
    // below 0, are skipped but do not stop the scan.
    for (int n = 0;; ++n) {
        const std::string prefix = "trip_point_" + std::to_string(n);
        auto temperature = readZoneNumber(zone / (prefix + "_temp"));
        auto type = readZoneLine(zone / (prefix + "_type"));
        if (!temperature || !type) break;
        auto state = thermalTripState(*type);
        if (state && *temperature > 0) found.push_back({*temperature, *state});
    }
    return found;
}

bool zoneDisabled(const fs::path& zone) {
    return readZoneLine(zone / "mode") == std::optional<std::string>("disabled");
}

}  // namespace

std::unique_ptr<SysfsThermalSource> SysfsThermalSource::find(const fs::path& root) {
    for (const auto& zone : thermalZones(root)) {
        if (!thermalTrips(zone).empty())
            return std::unique_ptr<SysfsThermalSource>(new SysfsThermalSource(root));
    }
    return nullptr;
}

ThermalState SysfsThermalSource::currentState() {
    std::optional<ThermalState> worst;
    for (const auto& zone : thermalZones(root_)) {
        if (zoneDisabled(zone)) continue;
        auto temperature = readZoneNumber(zone / "temp");
        if (!temperature) continue;
        ThermalState state = ThermalState::nominal;
        // A zone takes the most severe trip its temperature has reached, not the last one listed.
        // At 72000, with an active trip at 60000 and a passive trip at 80000, the zone is fair.
        for (const auto& trip : thermalTrips(zone)) {
            if (*temperature >= trip.temperature &&
                thermalSeverity(trip.state) > thermalSeverity(state))
                state = trip.state;
        }
        // Only zones whose temperature could be read set worst, so unknown is returned only when
        // none could be read.
        if (!worst || thermalSeverity(state) > thermalSeverity(*worst)) worst = state;
    }
    return worst.value_or(ThermalState::unknown);
}

std::unique_ptr<ThermalSource> defaultThermalSource() {
    return SysfsThermalSource::find();
}

}  // namespace qv7
