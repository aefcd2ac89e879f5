/*
 * Converts Scan records to and from JSON text and maps each ScanStatus to the service's raw string
 * through one table read both ways. decode() fails only when the text is not a JSON object, when
 * id, vendor_id or status is missing or not text, or when the status is unknown; every other field
 * that is absent, wrongly typed or unparsable is simply left empty. Dates are local wall-clock
 * times with six fractional digits and no zone, read by parseDate and written by formatDate, so
 * their meaning follows the process's time zone.
 */
#include "qv7/scan.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

namespace qv7 {

namespace {

using nlohmann::json;

struct StatusName {
    ScanStatus status;
    const char* raw;
};
// Both lookups scan this table from the top; a status missing from it encodes as an empty string,
// and a raw text missing from it decodes as nothing.
constexpr StatusName kStatusNames[] = {
    {ScanStatus::inited, "inited"},
    {ScanStatus::uploadStart, "upload_start"},
    {ScanStatus::uploadDone, "upload_done"},
    {ScanStatus::calcQueued, "calc_queued"},
    {ScanStatus::calcProcessing, "calc_processing"},
    {ScanStatus::calcOk, "calc_ok"},
    {ScanStatus::calcFailure, "calc_failure"},
};

// A key that is absent or that holds a non-string, such as a number, gives nothing.
std::optional<std::string> optionalText(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<Scan::Date> optionalDate(const json& object, const char* key) {
    auto text = optionalText(object, key);
    if (!text) return std::nullopt;
    // A date that does not parse also gives nothing, so the field is left empty rather than the
    // decode failing.
    return Scan::parseDate(*text);
}

json textOrNull(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

json dateOrNull(const std::optional<Scan::Date>& date) {
    return date ? json(Scan::formatDate(*date)) : json(nullptr);
}

// Reads exactly `count` decimal digits at `position`.
bool digits(std::string_view text, size_t position, size_t count, int& value) {
    // The bound is checked before any character is read; the micros field at position 20 with
    // count 6 needs text of at least 26 characters.
    if (position + count > text.size()) return false;
    value = 0;
    for (size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

const char* rawValue(ScanStatus status) {
    for (const auto& name : kStatusNames) {
        if (name.status == status) return name.raw;
    }
    return "";
}

std::optional<ScanStatus> scanStatusFromRawValue(std::string_view raw) {
    for (const auto& name : kStatusNames) {
        if (raw == name.raw) return name.status;
    }
    return std::nullopt;
}

std::optional<Scan::Date> Scan::parseDate(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss.SSSSSS
    if (text.size() != 26 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.')
        return std::nullopt;
    int year, month, day, hour, minute, second, micros;
    if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
        !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) ||
        !digits(text, 17, 2, second) || !digits(text, 20, 6, micros))
        return std::nullopt;
    // These are coarse ranges only; a day past the month's end, such as 30 February, is caught
    // after mktime below.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // the zone's rule for that day decides
    const std::tm asGiven = local;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) && local.tm_year != asGiven.tm_year)
        return std::nullopt;
    // mktime normalises impossible days (31 April) into the next month: refuse those.
    if (local.tm_mday != day || local.tm_mon != month - 1) return std::nullopt;
    // The six fractional digits are microseconds added to the whole second, so ".250000" adds 250
    // ms.
    return std::chrono::system_clock::from_time_t(seconds) + std::chrono::microseconds(micros);
}

std::string Scan::formatDate(Date date) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
    // Division truncates toward zero, so a time before the epoch leaves a negative remainder that
    // is borrowed from the seconds: -1,500,000 µs gives -1 and -500000, then -2 and 500000,
    // printed as second 58 with ".500000".
    long long wholeSeconds = micros / 1000000;
    long long fraction = micros % 1000000;
    if (fraction < 0) {
        fraction += 1000000;
        wholeSeconds -= 1;
    }
    const std::time_t seconds = static_cast<std::time_t>(wholeSeconds);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  fraction);
    return text;
}

std::optional<Scan> Scan::decode(std::string_view text, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<Scan> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Parsing without exceptions turns bad JSON into a discarded value instead of throwing.
    const json object = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded()) return fail("The data isn't valid JSON.");
    if (!object.is_object()) return fail("Expected a JSON object for Scan.");
    Scan scan;
    // The required keys are checked in the order id, vendor_id, status, and the error names the
    // first one that is missing or not text.
    for (const char* key : {"id", "vendor_id", "status"}) {
        auto it = object.find(key);
        if (it == object.end()) return fail(std::string("No value for key \"") + key + "\".");
        if (!it->is_string()) return fail(std::string("Expected text for key \"") + key + "\".");
    }
    scan.id = object["id"].get<std::string>();
    scan.vendorId = object["vendor_id"].get<std::string>();
    auto status = scanStatusFromRawValue(object["status"].get<std::string>());
    if (!status) return fail("Couldn't decode ScanStatus.");
    scan.status = *status;
    // Any JSON number is taken, integer or not; a value of another type leaves the estimate empty.
    if (auto eta = object.find("eta_minutes"); eta != object.end() && eta->is_number())
        scan.etaMinutes = eta->get<double>();
    scan.configName = optionalText(object, "config_name");
    scan.createdAt = optionalDate(object, "created_at");
    scan.startedAt = optionalDate(object, "started_at");
    scan.processedAt = optionalDate(object, "processed_at");
    scan.callbackURL = optionalText(object, "callback_url");
    // etag is read here, but encode() does not write it, so it does not survive a round trip.
    scan.etag = optionalText(object, "etag");
    return scan;
}

std::string Scan::encode() const {
    // ordered_json keeps insertion order, so the output always lists the keys in the order they
    // are written below, with null for absent values.
    nlohmann::ordered_json object;
    object["id"] = id;
    object["vendor_id"] = vendorId;
    object["status"] = rawValue(status);
    object["eta_minutes"] = etaMinutes ? json(*etaMinutes) : json(nullptr);
    object["config_name"] = textOrNull(configName);
    object["callback_url"] = textOrNull(callbackURL);
    object["created_at"] = dateOrNull(createdAt);
    object["started_at"] = dateOrNull(startedAt);
    object["processed_at"] = dateOrNull(processedAt);
    return object.dump();
}

}  // namespace qv7
