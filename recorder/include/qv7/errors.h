#pragma once
// The errors the recorder hands its host. None carries a message; hosts compare cases.

#include <optional>
#include <string>
#include <variant>

#include "qv7/export.h"

namespace qv7 {

// Raised by preparing a recording.
enum class QV7RecordInitError {
    cameraSetupError,  // the camera cannot be opened, or shows pictures it cannot record
    cameraAccessDenied,
    cameraAccessRestricted,
    storageError,  // the sequence's folder cannot be written (checked before the camera opens)
};

// Raised when a recording stops and its files cannot be completed.
enum class QV7RecordError {
    rgbRecordError,    // the colour movie could not be finished (or no frame was stored)
    depthRecordError,  // the depth stream could not be finished
    recordError,       // neither could
    archiveError,      // declared, never raised
};

// Raised by the scan service and its requests. `serverError` carries the HTTP status and
// the name of the request that got it; `couldntDecode` the name of the type that failed.
class QV7_EXPORT ScanError {
  public:
    enum class Kind {
        serverError,
        couldntDecode,
        uploadFailed,
        uploadStartFailed,
        uploadDoneFailed,
        runFailed,
        etagMissing,
        unknownRecording,
        incorrectRecording,
        recordingAlreadyUploaded,
        archiveFail,
        scanNotInited,
    };

    ScanError(Kind kind) : kind_(kind) {}  // NOLINT: a case is an error
    static ScanError serverError(int statusCode, std::string requestName) {
        return ScanError(Kind::serverError, statusCode, std::move(requestName));
    }
    static ScanError couldntDecode(std::string typeName) {
        return ScanError(Kind::couldntDecode, 0, std::move(typeName));
    }

    Kind kind() const { return kind_; }
    // The status code of a server error; 0 otherwise.
    int statusCode() const { return code_; }
    // The request name of a server error or the type name of a decoding error.
    const std::string& text() const { return text_; }

    // Cases compare by kind; serverError and couldntDecode also by their values.
    bool operator==(const ScanError&) const = default;

  private:
    ScanError(Kind kind, int code, std::string text)
        : kind_(kind), code_(code), text_(std::move(text)) {}
    Kind kind_;
    int code_ = 0;
    std::string text_;
};

// Raised by the scan requests for answers that carry no usable result.
enum class CommonError {
    notFound,
    notAvailable,
    forbidden,
    empty,
    couldntEncode,
    couldntDecode,
    inner,
    canceled,
};

// What a scan-service completion hands over when a step failed: a ScanError, a CommonError,
// or another failure described by a text (an answer body that is not JSON).
class QV7_EXPORT ServiceError {
  public:
    ServiceError(ScanError error) : value_(std::move(error)) {}      // NOLINT: an error is one
    ServiceError(ScanError::Kind kind) : value_(ScanError(kind)) {}  // NOLINT
    ServiceError(CommonError error) : value_(error) {}               // NOLINT
    static ServiceError other(std::string description) {
        return ServiceError(Other{std::move(description)});
    }

    const ScanError* scanError() const { return std::get_if<ScanError>(&value_); }
    std::optional<CommonError> commonError() const {
        if (auto* common = std::get_if<CommonError>(&value_)) return *common;
        return std::nullopt;
    }
    // A short text for logs: the case name and its values, or the other failure's text.
    std::string description() const;

    bool operator==(const ServiceError&) const = default;

  private:
    struct Other {
        std::string description;
        bool operator==(const Other&) const = default;
    };
    explicit ServiceError(Other other) : value_(std::move(other)) {}
    std::variant<ScanError, CommonError, Other> value_;
};

}  // namespace qv7
