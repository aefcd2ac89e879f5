#pragma once
// Value types of the capture layer: positions, device kinds, calibration. Times are
// platform/base/media_time.h's; rectangles, sizes and points platform/base/geometry.h's.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/base/media_time.h"

namespace platform::capture {

enum class Position { unspecified, back, front };
enum class DeviceType { builtInTrueDepthCamera, builtInDualCamera, builtInWideAngleCamera };
enum class MediaType { video, depthData, audio };
enum class VideoOrientation { portrait, portraitUpsideDown, landscapeRight, landscapeLeft };
enum class SessionPreset { high, photo };
enum class WhiteBalanceMode { locked, autoWhiteBalance, continuousAutoWhiteBalance };
enum class ExposureMode { locked, autoExpose, continuousAutoExposure, custom };
enum class FocusMode { locked, autoFocus, continuousAutoFocus };
enum class DroppedReason { none, lateData, outOfBuffers, discontinuity };
enum class FlashMode { off, on, automatic };
enum class VideoGravity { resize, resizeAspect, resizeAspectFill };

const char* positionName(Position position);
std::optional<Position> positionFromName(const std::string& name);
const char* deviceTypeName(DeviceType type);
std::optional<DeviceType> deviceTypeFromName(const std::string& name);

// Matrices are stored as columns, the first column first.
struct Matrix3x3f {
    std::array<std::array<float, 3>, 3> columns{};
    bool operator==(const Matrix3x3f&) const = default;
};
struct Matrix4x3f {
    std::array<std::array<float, 3>, 4> columns{};
    bool operator==(const Matrix4x3f&) const = default;
};

// The calibration of a depth-capable camera.
struct CameraCalibrationData {
    Matrix3x3f intrinsicMatrix;
    Size intrinsicMatrixReferenceDimensions;
    Matrix4x3f extrinsicMatrix;
    float pixelSize = 0;  // millimetres
    Point lensDistortionCenter;
    // Raw blocks of 32-bit floats; none when the camera has no table.
    std::optional<std::vector<uint8_t>> lensDistortionLookupTable;
    std::optional<std::vector<uint8_t>> inverseLensDistortionLookupTable;
    bool operator==(const CameraCalibrationData&) const = default;
};

// The intrinsic-matrix attachment of a video sample: three columns of four floats (the fourth
// of each is padding), 48 bytes.
std::vector<uint8_t> intrinsicMatrixData(const Matrix3x3f& matrix);

}  // namespace platform::capture
