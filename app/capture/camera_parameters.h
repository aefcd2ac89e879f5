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
#include "platform/base/value_text.h"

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

// Text forms, shared with the recorder library through the platform's base layer.
using FloatColumn = platform::FloatColumn3;
using platform::doubleText;
using platform::floatListText;
using platform::floatText;
using platform::matrix3x3Text;
using platform::matrix4x3Text;
using platform::pixelSizeText;
using platform::pointText;
using platform::sizeText;

}  // namespace korvane
