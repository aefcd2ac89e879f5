#pragma once
// The partner service's answers: the login tokens, a new avatar's ids, the status of a
// scan's computation with its two time computations, the model's address and the error
// body. Each reads strictly from JSON (see qubo_json.h) and writes back with the same keys,
// leaving absent optional members out.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace korvane {

struct JWTResponse {
    static constexpr const char* recordName = "JWTResponse";
    std::string accessToken;
    std::string refreshToken;

    static platform::Result<JWTResponse> fromJSON(const nlohmann::json& value);
    nlohmann::json toJSON() const;
    bool operator==(const JWTResponse&) const = default;
};

struct AvatarInitResponse {
    static constexpr const char* recordName = "AvatarInitResponse";
    std::string avatarId;  // "id"
    std::string scanId;    // "scan_id"

    static platform::Result<AvatarInitResponse> fromJSON(const nlohmann::json& value);
    nlohmann::json toJSON() const;
    bool operator==(const AvatarInitResponse&) const = default;
};

enum class CalculationStatus {
    inited,
    uploadStart,
    uploadDone,
    calcQueued,
    calcProcessing,
    calcOk,
    calcFailure
};
std::string_view toString(CalculationStatus status);
std::optional<CalculationStatus> calculationStatusFromString(std::string_view text);

using SystemTime = std::chrono::system_clock::time_point;

struct ScanStatusResponse {
    static constexpr const char* recordName = "ScanStatusResponse";
    CalculationStatus status = CalculationStatus::inited;
    std::optional<double> etaMinutes;
    std::optional<std::string> createdAt;
    std::optional<std::string> startedAt;
    std::optional<std::string> processedAt;

    static platform::Result<ScanStatusResponse> fromJSON(const nlohmann::json& value);
    nlohmann::json toJSON() const;
    bool operator==(const ScanStatusResponse&) const = default;

    // Seconds until start (created_at, else started_at) + eta; none when a time or the eta
    // is missing or unreadable, or when that end is not in the future.
    std::optional<double> remainingSeconds(SystemTime now) const;
    std::optional<double> remainingSeconds() const {
        return remainingSeconds(std::chrono::system_clock::now());
    }
    // |processed_at − start| in seconds; none when either time is missing or unreadable.
    std::optional<double> calculationSeconds() const;
};

struct AvatarGetModelResponse {
    static constexpr const char* recordName = "AvatarGetModelResponse";
    std::string url;  // an absolute address
    std::string scanId;
    std::string status;

    static platform::Result<AvatarGetModelResponse> fromJSON(const nlohmann::json& value);
    nlohmann::json toJSON() const;
    bool operator==(const AvatarGetModelResponse&) const = default;
};

struct ErrorDetail {
    static constexpr const char* recordName = "ErrorDetail";
    std::string detail;

    static platform::Result<ErrorDetail> fromJSON(const nlohmann::json& value);
    nlohmann::json toJSON() const;
};

// The service's time form: "2022-03-01T10:15:30.123", a fraction of the second required, no
// zone designator, read as UTC. None for any other text.
std::optional<SystemTime> parseQuboTime(std::string_view text);

}  // namespace korvane
