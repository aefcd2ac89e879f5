/*
 * Converts CameraParameters to and from JSON text. The camera type maps to its raw string by array
 * position. Encoding writes ten string members in field order. Decoding checks the nine required
 * members in kRequiredKeys order, then builds a fresh record. Failures come back as platform::fail
 * results, with a typeMismatch, keyNotFound or dataCorrupted prefix, and are never thrown.
 */
#include "app/capture/camera_parameters.h"

#include <sys/utsname.h>

namespace korvane {

namespace {

// These are indexed by the CameraType enumerator's position, so this order must match the enum:
// trueDepth is 0, rgbBack is 1 and rgbFront is 2.
constexpr std::array<std::string_view, 3> kCameraTypeRawValues{"trueDepth", "rgbBack", "rgbFront"};

// Members in field order; `device` is last and never decoded.
constexpr std::array<std::string_view, 9> kRequiredKeys{"rgbIntrinsicMatrix",
                                                        "pixelSize",
                                                        "intrinsicMatrix",
                                                        "extrinsicMatrix",
                                                        "intrinsicMatrixReferenceDimensions",
                                                        "inverseLensDistortionLookupTable",
                                                        "lensDistortionCenter",
                                                        "lensDistortionLookupTable",
                                                        "cameraType"};

}  // namespace

// Looks up the name by the enumerator's position; for example, rgbFront (2) gives "rgbFront".
std::string_view cameraTypeRawValue(CameraParameters::CameraType type) {
    return kCameraTypeRawValues[static_cast<size_t>(type)];
}

// Scans the three names with an exact, case-sensitive comparison, so "RGBBack" gives none.
std::optional<CameraParameters::CameraType> cameraTypeFromRawValue(std::string_view raw) {
    for (size_t i = 0; i < kCameraTypeRawValues.size(); ++i) {
        if (kCameraTypeRawValues[i] == raw) return static_cast<CameraParameters::CameraType>(i);
    }
    return std::nullopt;
}

std::string CameraParameters::currentDevice() {
    utsname name{};
    // When uname fails, the device is the empty string and no error is reported.
    if (uname(&name) != 0) return "";
    return name.machine;
}

// ordered_json keeps insertion order, so the text lists the members exactly as assigned here, with
// device last.
nlohmann::ordered_json CameraParameters::toJson() const {
    nlohmann::ordered_json object;
    object["rgbIntrinsicMatrix"] = rgbIntrinsicMatrix;
    object["pixelSize"] = pixelSize;
    object["intrinsicMatrix"] = intrinsicMatrix;
    object["extrinsicMatrix"] = extrinsicMatrix;
    object["intrinsicMatrixReferenceDimensions"] = intrinsicMatrixReferenceDimensions;
    object["inverseLensDistortionLookupTable"] = inverseLensDistortionLookupTable;
    object["lensDistortionCenter"] = lensDistortionCenter;
    object["lensDistortionLookupTable"] = lensDistortionLookupTable;
    // The camera type is written as its raw name, never as the enum's number.
    object["cameraType"] = std::string(cameraTypeRawValue(cameraType));
    object["device"] = device;
    return object;
}

std::string CameraParameters::encode() const {
    return toJson().dump();
}

// Stops at the first problem in key order. For example, a missing pixelSize together with an
// invalid cameraType reports only keyNotFound for pixelSize.
platform::Result<CameraParameters> CameraParameters::decode(const nlohmann::json& object) {
    if (!object.is_object()) {
        return platform::fail("typeMismatch: expected a keyed object for CameraParameters");
    }
    // These slots follow kRequiredKeys, so values[8] is cameraType.
    std::array<std::string, kRequiredKeys.size()> values;
    for (size_t i = 0; i < kRequiredKeys.size(); ++i) {
        const std::string key(kRequiredKeys[i]);
        // Members that are not in kRequiredKeys, device included, are never looked at.
        auto member = object.find(key);
        if (member == object.end()) return platform::fail("keyNotFound: \"" + key + "\"");
        if (!member->is_string())
            return platform::fail("typeMismatch: \"" + key + "\" is not a string");
        values[i] = member->get<std::string>();
    }
    auto type = cameraTypeFromRawValue(values[8]);
    if (!type) {
        return platform::fail(
            "dataCorrupted: \"cameraType\" cannot be initialized from invalid value \"" +
            values[8] + "\"");
    }
    // A fresh record takes currentDevice() from its initialiser, so the decoded device is this
    // machine's, whatever the text held.
    CameraParameters parameters;
    parameters.rgbIntrinsicMatrix = values[0];
    parameters.pixelSize = values[1];
    parameters.intrinsicMatrix = values[2];
    parameters.extrinsicMatrix = values[3];
    parameters.intrinsicMatrixReferenceDimensions = values[4];
    parameters.inverseLensDistortionLookupTable = values[5];
    parameters.lensDistortionCenter = values[6];
    parameters.lensDistortionLookupTable = values[7];
    parameters.cameraType = *type;
    return parameters;
}

platform::Result<CameraParameters> CameraParameters::decode(std::string_view jsonText) {
    // With exceptions off, malformed text gives a discarded value instead of a throw. Valid JSON
    // that is not an object, such as [], passes here and fails later with typeMismatch.
    auto object = nlohmann::json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded())
        return platform::fail("dataCorrupted: the given data was not valid JSON");
    return decode(object);
}

}  // namespace korvane
