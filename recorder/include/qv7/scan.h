#pragma once
// Scan: the partner scan service's record of one scan, as an upload hands it to the host at
// its end (the answer of the run request). Hosts read the fields and may decode and encode
// records themselves.
//
//   std::string error;
//   if (auto scan = qv7::Scan::decode(R"({"id":"s1","vendor_id":"v","status":"calc_ok"})", &error))
//       use(scan->id, scan->status);
//
// Decoding is strict about "id", "vendor_id" and "status" and tolerant about the rest: an
// optional member that is missing, null, of another kind or (for dates) not in the date form
// reads as none. Dates are written "yyyy-MM-ddTHH:mm:ss.SSSSSS": wall-clock time in the
// process's local time zone, six fraction digits, no zone designator.
//
// Plain values: any thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "qv7/export.h"

namespace qv7 {

// A scan's processing state on the service.
enum class ScanStatus {
    inited,          // "inited"
    uploadStart,     // "upload_start"
    uploadDone,      // "upload_done"
    calcQueued,      // "calc_queued"
    calcProcessing,  // "calc_processing"
    calcOk,          // "calc_ok"
    calcFailure,     // "calc_failure"
};

QV7_EXPORT const char* rawValue(ScanStatus status);
// None for a text that is none of the seven raw values.
QV7_EXPORT std::optional<ScanStatus> scanStatusFromRawValue(std::string_view raw);

struct QV7_EXPORT Scan {
    using Date = std::chrono::system_clock::time_point;

    std::string id;
    std::string vendorId;
    ScanStatus status = ScanStatus::inited;
    std::optional<double> etaMinutes;
    std::optional<std::string> configName;
    std::optional<Date> createdAt;
    std::optional<Date> startedAt;
    std::optional<Date> processedAt;
    std::optional<std::string> callbackURL;
    std::optional<std::string> etag;

    // Decodes one JSON object. On failure answers none and, when asked, says why: a status
    // that is not a known value reads "Couldn't decode ScanStatus.".
    static std::optional<Scan> decode(std::string_view json, std::string* error = nullptr);
    // The record as a JSON object: "id", "vendor_id", "status", "eta_minutes", "config_name",
    // "callback_url", "created_at", "started_at", "processed_at" (absent values as null).
    // "etag" is not written.
    std::string encode() const;

    // Reads and writes the date form; none for a text not in it.
    static std::optional<Date> parseDate(std::string_view text);
    static std::string formatDate(Date date);

    bool operator==(const Scan&) const = default;
};

}  // namespace qv7
