/*
 * Reads and writes the partner service's response records as JSON, maps calculation statuses to
 * and from their wire names, and parses the service's time stamps. Each fromJSON opens a
 * JSONReader on the value and reads members one by one through KORVANE_READ, returning on the
 * first failure, so a record is built only once every member has read. Each toJSON writes the same
 * keys back. ScanStatusResponse's two time computations both rest on parseQuboTime and on the
 * start time that startTime picks.
 */
#include "app/qubo/qubo_responses.h"

#include <array>
#include <cctype>
#include <cmath>
#include <ctime>

#include "app/core/name_table.h"
#include "app/qubo/qubo_json.h"
#include "platform/net/url.h"

namespace korvane {

using nlohmann::json;
using platform::fail;

namespace {

// One entry for each of the seven enumerators, paired with the name the service sends; toString
// and calculationStatusFromString both look up this one table, so the two directions always agree.
constexpr NameTable<CalculationStatus, 7> kStatuses{{
    {CalculationStatus::inited, "inited"},
    {CalculationStatus::uploadStart, "upload_start"},
    {CalculationStatus::uploadDone, "upload_done"},
    {CalculationStatus::calcQueued, "calc_queued"},
    {CalculationStatus::calcProcessing, "calc_processing"},
    {CalculationStatus::calcOk, "calc_ok"},
    {CalculationStatus::calcFailure, "calc_failure"},
}};

// Runs the reads of one record; the first failure is the record's failure.
#define KORVANE_READ(target, expression) \
    auto target##Read = (expression);    \
    if (!target##Read) return fail(target##Read.error())

// created_at wins whenever it is present, even when it does not parse; started_at is tried only
// when created_at is absent, so an unreadable created_at gives no start time at all.
std::optional<SystemTime> startTime(const ScanStatusResponse& response) {
    const auto& text = response.createdAt ? response.createdAt : response.startedAt;
    if (!text) return std::nullopt;
    return parseQuboTime(*text);
}

void putOptional(json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

}  // namespace

std::string_view toString(CalculationStatus status) {
    return nameIn(kStatuses, status);
}

std::optional<CalculationStatus> calculationStatusFromString(std::string_view text) {
    return valueNamed(kStatuses, text);
}

platform::Result<JWTResponse> JWTResponse::fromJSON(const json& value) {
    // Each KORVANE_READ(x, ...) declares a variable xRead and returns its error at once, so a
    // missing access_token is reported before refresh_token is looked at.
    KORVANE_READ(reader, JSONReader::object(value, recordName));
    KORVANE_READ(access, readerRead->text("access_token"));
    KORVANE_READ(refresh, readerRead->text("refresh_token"));
    return JWTResponse{*accessRead, *refreshRead};
}

json JWTResponse::toJSON() const {
    return {{"access_token", accessToken}, {"refresh_token", refreshToken}};
}

platform::Result<AvatarInitResponse> AvatarInitResponse::fromJSON(const json& value) {
    KORVANE_READ(reader, JSONReader::object(value, recordName));
    KORVANE_READ(id, readerRead->text("id"));
    KORVANE_READ(scan, readerRead->text("scan_id"));
    return AvatarInitResponse{*idRead, *scanRead};
}

json AvatarInitResponse::toJSON() const {
    return {{"id", avatarId}, {"scan_id", scanId}};
}

platform::Result<ScanStatusResponse> ScanStatusResponse::fromJSON(const json& value) {
    KORVANE_READ(reader, JSONReader::object(value, recordName));
    KORVANE_READ(statusText, readerRead->text("status"));
    auto status = calculationStatusFromString(*statusTextRead);
    // An unknown status text fails the whole record; the message names the member but not the
    // text, matching the reader's own errors.
    if (!status) return fail(std::string(recordName) + ": member \"status\" is not a known status");
    KORVANE_READ(eta, readerRead->optionalNumber("eta_minutes"));
    KORVANE_READ(created, readerRead->optionalText("created_at"));
    KORVANE_READ(started, readerRead->optionalText("started_at"));
    KORVANE_READ(processed, readerRead->optionalText("processed_at"));
    return ScanStatusResponse{*status, *etaRead, *createdRead, *startedRead, *processedRead};
}

json ScanStatusResponse::toJSON() const {
    json object{{"status", std::string(toString(status))}};
    if (etaMinutes) object["eta_minutes"] = *etaMinutes;
    putOptional(object, "created_at", createdAt);
    putOptional(object, "started_at", startedAt);
    putOptional(object, "processed_at", processedAt);
    return object;
}

std::optional<double> ScanStatusResponse::remainingSeconds(SystemTime now) const {
    auto start = startTime(*this);
    if (!start || !etaMinutes) return std::nullopt;
    // Both instants become seconds since the epoch as doubles so the eta, a double in minutes, can
    // be added. Example: start at S, eta 10 minutes, now S + 240 s gives 600 − 240 = 360 s.
    double startSeconds = std::chrono::duration<double>(start->time_since_epoch()).count();
    double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    double remaining = startSeconds + *etaMinutes * 60.0 - nowSeconds;
    // Written as !(remaining > 0) so that a NaN result, which fails every comparison, also gives
    // none, as does an end already past.
    if (!(remaining > 0)) return std::nullopt;
    return remaining;
}

std::optional<double> ScanStatusResponse::calculationSeconds() const {
    auto start = startTime(*this);
    if (!start || !processedAt) return std::nullopt;
    auto end = parseQuboTime(*processedAt);
    if (!end) return std::nullopt;
    // fabs makes the order of the two times irrelevant: a start at 10:00:00.0 and processed_at at
    // 10:02:30.5 give 150.5 either way.
    return std::fabs(std::chrono::duration<double>(*end - *start).count());
}

platform::Result<AvatarGetModelResponse> AvatarGetModelResponse::fromJSON(const json& value) {
    KORVANE_READ(reader, JSONReader::object(value, recordName));
    KORVANE_READ(url, readerRead->text("url"));
    // The url is checked right after it is read, so a relative url fails the record before scan_id
    // and status are read.
    if (!platform::net::isAbsoluteURL(*urlRead)) {
        return fail(std::string(recordName) + ": member \"url\" is not an absolute address");
    }
    KORVANE_READ(scan, readerRead->text("scan_id"));
    KORVANE_READ(status, readerRead->text("status"));
    return AvatarGetModelResponse{*urlRead, *scanRead, *statusRead};
}

json AvatarGetModelResponse::toJSON() const {
    return {{"url", url}, {"scan_id", scanId}, {"status", status}};
}

platform::Result<ErrorDetail> ErrorDetail::fromJSON(const json& value) {
    KORVANE_READ(reader, JSONReader::object(value, recordName));
    KORVANE_READ(detail, readerRead->text("detail"));
    return ErrorDetail{*detailRead};
}

json ErrorDetail::toJSON() const {
    return {{"detail", detail}};
}

// A length of at least 21 guarantees that every fixed offset up to 19 exists and that at least one
// fraction digit sits at offset 20.
std::optional<SystemTime> parseQuboTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS.f+
    if (text.size() < 21) return std::nullopt;
    auto digits = [&](size_t from, size_t count) -> std::optional<int> {
        int value = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != '.') {
        return std::nullopt;
    }
    auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
        *second > 60) {
        return std::nullopt;
    }
    // Adds each fraction digit times a falling power of ten: ".123" gives 0.1 + 0.02 + 0.003 =
    // 0.123 s. Any number of digits is accepted.
    double fraction = 0;
    double scale = 0.1;
    for (size_t i = 20; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;  // a zone or other text
        fraction += (text[i] - '0') * scale;
        scale /= 10;
    }
    std::tm utc{};
    utc.tm_year = *year - 1900;
    utc.tm_mon = *month - 1;
    utc.tm_mday = *day;
    utc.tm_hour = *hour;
    utc.tm_min = *minute;
    utc.tm_sec = *second;
    // timegm reads the fields as UTC, whereas mktime would apply the local zone.
    std::time_t seconds = timegm(&utc);
    auto whole = std::chrono::system_clock::from_time_t(seconds);
    // The fraction is cast to the clock's own tick before it is added, and duration_cast truncates
    // any part finer than one tick.
    return whole + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       std::chrono::duration<double>(fraction));
}

}  // namespace korvane

#undef KORVANE_READ
