/*
 * Converts positions and device types to and from names by their index in fixed tables, and packs
 * an intrinsic matrix into its attachment bytes.
 */
#include "platform/capture/types.h"

#include <cstring>

namespace platform::capture {

namespace {
// Table order must match each enum's declaration order, since the enum value is the index.
constexpr std::array<const char*, 3> kPositionNames{"unspecified", "back", "front"};
constexpr std::array<const char*, 3> kDeviceTypeNames{"builtInTrueDepthCamera", "builtInDualCamera",
                                                      "builtInWideAngleCamera"};
}  // namespace

const char* positionName(Position position) {
    return kPositionNames[static_cast<size_t>(position)];
}

// Matching is exact; an unknown name gives none.
std::optional<Position> positionFromName(const std::string& name) {
    for (size_t i = 0; i < kPositionNames.size(); ++i) {
        if (name == kPositionNames[i]) return static_cast<Position>(i);
    }
    return std::nullopt;
}

const char* deviceTypeName(DeviceType type) {
    return kDeviceTypeNames[static_cast<size_t>(type)];
}

std::optional<DeviceType> deviceTypeFromName(const std::string& name) {
    for (size_t i = 0; i < kDeviceTypeNames.size(); ++i) {
        if (name == kDeviceTypeNames[i]) return static_cast<DeviceType>(i);
    }
    return std::nullopt;
}

std::vector<uint8_t> intrinsicMatrixData(const Matrix3x3f& matrix) {
    // Zero-filled, so each column's fourth float of padding stays zero; each column's three floats
    // (12 bytes) go at offsets 0, 16 and 32.
    std::vector<uint8_t> data(48, 0);
    for (size_t column = 0; column < 3; ++column) {
        std::memcpy(data.data() + column * 16, matrix.columns[column].data(), 12);
    }
    return data;
}

}  // namespace platform::capture
