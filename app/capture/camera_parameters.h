#pragma once
// CameraParameters: the camera calibration that travels with every photo and lands in the
// scan archive as "camera_parameters.json". Every value is text in the exact forms the
// partner's scan service reads (see the *Text helpers below).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace korvane {

struct CameraParameters {
    enum class CameraType { trueDepth, rgbBack, rgbFront };

    std::string rgbIntrinsicMatrix;
    std::string pixelSize;
    std::string intrinsicMatrix;
    std::string extrinsicMatrix;
    std::string intrinsicMatrixReferenceDimensions;
    std::string inverseLensDistortionLookupTable;
    std::string lensDistortionCenter;
    std::string lensDistortionLookupTable;
    CameraType cameraType = CameraType::trueDepth;
    // The running machine's hardware identifier; every record, however made, takes it.
    std::string device = currentDevice();

    // The ten members in field order, every value a JSON string.
    nlohmann::ordered_json toJson() const;
    // Compact JSON text, the archive's "camera_parameters.json".
    std::string encode() const;
    // Nine members are required (text values, a known camera type); `device` is never read
    // and always comes from the running machine.
    static platform::Result<CameraParameters> decode(const nlohmann::json& object);
    static platform::Result<CameraParameters> decode(std::string_view jsonText);

    // `uname`'s machine field of the running device.
    static std::string currentDevice();

    bool operator==(const CameraParameters&) const = default;
};

std::string_view cameraTypeRawValue(CameraParameters::CameraType type);
std::optional<CameraParameters::CameraType> cameraTypeFromRawValue(std::string_view raw);

// Text forms. Columns come first in every matrix: columns[i] is the i-th column.
using FloatColumn = std::array<float, 3>;

// Shortest text that reads back as the same float: plain notation with at least one digit
// after the point inside [1e-4, 2^24) (2^53 for doubles) and for zero, else exponent
// notation with a sign and at least two exponent digits ("1e-05", "2.5e+07").
std::string floatText(float value);
std::string doubleText(double value);
// "simd_float3x3([[x, y, z], [x, y, z], [x, y, z]])"
std::string matrix3x3Text(const std::array<FloatColumn, 3>& columns);
// "simd_float4x3([...four columns...])"; the fourth column is the translation.
std::string matrix4x3Text(const std::array<FloatColumn, 4>& columns);
// "(width, height)" and "(x, y)" with both values in double form.
std::string sizeText(double width, double height);
std::string pointText(double x, double y);
// "[a, b, c]", "[]" when empty.
std::string floatListText(const std::vector<float>& values);
// "(480, 640)": a frame size in whole pixels, without decimal points.
std::string pixelSizeText(long width, long height);

}  // namespace korvane
