#pragma once
// The errors the recorder hands its host. None carries a message; hosts compare cases.

#include <string>

#include "qv7/export.h"

namespace qv7 {

// Raised by preparing a recording.
enum class QV7RecordInitError {
    cameraSetupError,  // declared, never raised
    cameraAccessDenied,
    cameraAccessRestricted,
};

// Raised when a recording stops and its files cannot be completed.
enum class QV7RecordError {
    rgbRecordError,    // the colour movie could not be finished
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

}  // namespace qv7
