#pragma once
// CameraParameters: the calibration of the camera that took a sequence, as text. The capture
// source builds it once from the first frame that allows it; the sequence store writes its
// JSON text to "camera_parameters.json".
//
// Every value is text (see platform/base/value_text.h for the number, matrix, size and list
// forms). Optional members that are absent are left out of the JSON entirely; required ones
// are always written. The JSON is compact UTF-8.
//
// The three variants: calibrated (trueDepth: all ten members from the depth calibration),
// colour-only (rgbBack / rgbFront: all ten, the calibration texts empty) and scene depth
// (lidar: exactly five). The builders below make each from plain values. Pure; any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "qv7/types.h"

namespace qv7 {

struct CameraParameters {
    std::optional<std::string> rgbIntrinsicMatrix;
    std::optional<std::string> pixelSize;
    std::string intrinsicMatrix;
    std::string extrinsicMatrix;
    std::optional<std::string> intrinsicMatrixReferenceDimensions;
    std::optional<std::string> inverseLensDistortionLookupTable;
    std::optional<std::string> lensDistortionCenter;
    std::optional<std::string> lensDistortionLookupTable;
    std::string cameraType;
    std::string version;

    std::string encode() const;
    // A missing optional member becomes none; a missing or non-text required member, or a
    // non-text optional member, is an error.
    static platform::Result<CameraParameters> decode(std::string_view jsonText);

    bool operator==(const CameraParameters&) const = default;
};

const char* cameraTypeText(CameraType type);

// A depth calibration as the TrueDepth capture reports it.
struct DepthCalibration {
    float pixelSize = 0;
    Matrix3x3 intrinsicMatrix{};
    std::array<std::array<float, 3>, 4> extrinsicMatrix{};  // four columns of three
    double referenceWidth = 0;
    double referenceHeight = 0;
    std::vector<float> inverseLensDistortionLookupTable;  // empty when none
    double lensDistortionCenterX = 0;
    double lensDistortionCenterY = 0;
    std::vector<float> lensDistortionLookupTable;  // empty when none
};

// What ARKit-like scene-depth capture reports for its camera.
struct SceneCamera {
    Matrix3x3 intrinsics{};
    std::array<std::array<float, 4>, 4> transform{};  // four columns of four
    double imageWidth = 0;
    double imageHeight = 0;
};

CameraParameters calibratedParameters(const Matrix3x3& rgbIntrinsic,
                                      const DepthCalibration& calibration);
// `front` picks "rgbFront" or "rgbBack"; the size is the frame's, in whole pixels.
CameraParameters colourOnlyParameters(const Matrix3x3& rgbIntrinsic, bool front, long pixelWidth,
                                      long pixelHeight);
CameraParameters sceneDepthParameters(const SceneCamera& camera);

// The 3 × 3 matrix of an intrinsic-matrix attachment: nine floats column by column, each
// column padded to four floats (48 bytes). None for a block of another size.
std::optional<Matrix3x3> intrinsicMatrixFromAttachment(const std::vector<uint8_t>& block);
// 32-bit floats read one after another from a block (a trailing partial float is ignored).
std::vector<float> floatsFromBlock(const std::vector<uint8_t>& block);

}  // namespace qv7
