/*
 * Turns a ServiceError into readable text. A scan error becomes "ScanError.<case>", with the
 * status code and text added for serverError and the text added for couldntDecode. A common error
 * becomes "CommonError.<case>". Any other value gives the description it carries.
 */
#include "qv7/errors.h"

namespace qv7 {

namespace {

// Returns "unknown" only for a value that none of the listed cases names.
const char* caseName(ScanError::Kind kind) {
    switch (kind) {
        case ScanError::Kind::serverError:
            return "serverError";
        case ScanError::Kind::couldntDecode:
            return "couldntDecode";
        case ScanError::Kind::uploadFailed:
            return "uploadFailed";
        case ScanError::Kind::uploadStartFailed:
            return "uploadStartFailed";
        case ScanError::Kind::uploadDoneFailed:
            return "uploadDoneFailed";
        case ScanError::Kind::runFailed:
            return "runFailed";
        case ScanError::Kind::etagMissing:
            return "etagMissing";
        case ScanError::Kind::unknownRecording:
            return "unknownRecording";
        case ScanError::Kind::incorrectRecording:
            return "incorrectRecording";
        case ScanError::Kind::recordingAlreadyUploaded:
            return "recordingAlreadyUploaded";
        case ScanError::Kind::archiveFail:
            return "archiveFail";
        case ScanError::Kind::scanNotInited:
            return "scanNotInited";
    }
    return "unknown";
}

const char* caseName(CommonError error) {
    switch (error) {
        case CommonError::notFound:
            return "notFound";
        case CommonError::notAvailable:
            return "notAvailable";
        case CommonError::forbidden:
            return "forbidden";
        case CommonError::empty:
            return "empty";
        case CommonError::couldntEncode:
            return "couldntEncode";
        case CommonError::couldntDecode:
            return "couldntDecode";
        case CommonError::inner:
            return "inner";
        case CommonError::canceled:
            return "canceled";
    }
    return "unknown";
}

}  // namespace

// The scan error is tried first, then the common error. The last branch reads the Other
// alternative directly, so the value must hold one of these three.
std::string ServiceError::description() const {
    if (auto* scan = scanError()) {
        std::string text = std::string("ScanError.") + caseName(scan->kind());
        if (scan->kind() == ScanError::Kind::serverError)
            return text + "(" + std::to_string(scan->statusCode()) + ", " + scan->text() + ")";
        if (scan->kind() == ScanError::Kind::couldntDecode) return text + "(" + scan->text() + ")";
        return text;
    }
    if (auto common = commonError()) return std::string("CommonError.") + caseName(*common);
    return std::get<Other>(value_).description;
}

}  // namespace qv7
