#include "app/capture/camera_parameters.h"

#include <sys/utsname.h>

#include <charconv>
#include <cmath>

namespace korvane {

namespace {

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

template <class T>
std::string shortestText(T value, T plainLimit) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const T magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= T(0.0001) && magnitude < plainLimit);
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value,
                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

template <size_t N>
std::string matrixText(std::string_view name, const std::array<FloatColumn, N>& columns) {
    std::string text(name);
    text += "([";
    for (size_t i = 0; i < N; ++i) {
        if (i) text += ", ";
        text += "[" + floatText(columns[i][0]) + ", " + floatText(columns[i][1]) + ", " +
                floatText(columns[i][2]) + "]";
    }
    return text + "])";
}

std::string pairText(const std::string& first, const std::string& second) {
    return "(" + first + ", " + second + ")";
}

}  // namespace

std::string floatText(float value) {
    return shortestText(value, 16777216.0f);
}
std::string doubleText(double value) {
    return shortestText(value, 9007199254740992.0);
}

std::string matrix3x3Text(const std::array<FloatColumn, 3>& columns) {
    return matrixText("simd_float3x3", columns);
}
std::string matrix4x3Text(const std::array<FloatColumn, 4>& columns) {
    return matrixText("simd_float4x3", columns);
}

std::string sizeText(double width, double height) {
    return pairText(doubleText(width), doubleText(height));
}
std::string pointText(double x, double y) {
    return pairText(doubleText(x), doubleText(y));
}
std::string pixelSizeText(long width, long height) {
    return pairText(std::to_string(width), std::to_string(height));
}

std::string floatListText(const std::vector<float>& values) {
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) text += ", ";
        text += floatText(values[i]);
    }
    return text + "]";
}

std::string_view cameraTypeRawValue(CameraParameters::CameraType type) {
    return kCameraTypeRawValues[static_cast<size_t>(type)];
}

std::optional<CameraParameters::CameraType> cameraTypeFromRawValue(std::string_view raw) {
    for (size_t i = 0; i < kCameraTypeRawValues.size(); ++i) {
        if (kCameraTypeRawValues[i] == raw) return static_cast<CameraParameters::CameraType>(i);
    }
    return std::nullopt;
}

std::string CameraParameters::currentDevice() {
    utsname name{};
    if (uname(&name) != 0) return "";
    return name.machine;
}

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
    object["cameraType"] = std::string(cameraTypeRawValue(cameraType));
    object["device"] = device;
    return object;
}

std::string CameraParameters::encode() const {
    return toJson().dump();
}

platform::Result<CameraParameters> CameraParameters::decode(const nlohmann::json& object) {
    if (!object.is_object()) {
        return platform::fail("typeMismatch: expected a keyed object for CameraParameters");
    }
    std::array<std::string, kRequiredKeys.size()> values;
    for (size_t i = 0; i < kRequiredKeys.size(); ++i) {
        const std::string key(kRequiredKeys[i]);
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
    auto object = nlohmann::json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded())
        return platform::fail("dataCorrupted: the given data was not valid JSON");
    return decode(object);
}

}  // namespace korvane
