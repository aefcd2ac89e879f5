#pragma once
// ScanStoredModel: one entry of the recording index ("cache.json"): a recording's id, the
// types of its sequences, its status, and the scan id and upload etag once known.
//
//   {"recordingID":"8F14…","types":["body","head"],"status":"connected","scanID":"s-1"}
//
// The first three members are required; "scanID" and "etag" are written only when present.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/result.h"
#include "qv7/scan_recording.h"

namespace qv7 {

struct ScanStoredModel {
    std::string recordingID;
    std::vector<ScanSequenceType> types;
    ScanRecordingStatus status = ScanRecordingStatus::inited;
    std::optional<std::string> scanID;
    std::optional<std::string> etag;

    nlohmann::json toJson() const;
    // Fails for a missing or mistyped required member, an unknown status, a recording id that
    // is not a UUID text, or a sequence name that cannot stand as a folder name.
    static platform::Result<ScanStoredModel> fromJson(const nlohmann::json& object);

    bool operator==(const ScanStoredModel&) const = default;
};

}  // namespace qv7
