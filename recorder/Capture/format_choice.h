#pragma once
// How a camera source chooses what it asks of a camera: the camera, its widest format and,
// with depth, its widest 32-bit float depth format. Pure functions over plain lists, so that
// the rules hold the same for every backend; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv7/setup.h"
#include "qv7/types.h"
#include "recorder/Capture/camera_data_capturer.h"

namespace qv7 {

// A four-character code, first character in the lowest byte (V4L2's and the phone's order).
constexpr uint32_t fourCC(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}
inline constexpr uint32_t kDepthFloat32 = fourCC("fdep");
inline constexpr uint32_t kDepthFloat16 = fourCC("hdep");

struct DepthFormat {
    int width = 0, height = 0;
    uint32_t subtype = 0;
};

// One format a camera offers: its picture size (pixel aspect and clean aperture applied), its
// pixel layout and the depth formats it can deliver alongside.
struct CaptureFormat {
    int width = 0, height = 0;
    uint32_t pixelFormat = 0;
    std::vector<DepthFormat> depthFormats;
};

// The index of the widest format; on equal widths the later one. None for an empty list.
std::optional<size_t> widestFormat(const std::vector<CaptureFormat>& formats);

struct DepthFormatChoice {
    size_t format;       // index into the formats
    size_t depthFormat;  // index into that format's depth formats
};
// The widest of the formats that can deliver 32-bit float depth (ties: the later format), and
// its widest 32-bit float depth format (ties: the earlier one). None when no format can.
std::optional<DepthFormatChoice> selectDepthFormat(const std::vector<CaptureFormat>& formats);

// The device node of a side. V4L2 cameras have no depth: a camera with depth is never found.
std::optional<std::filesystem::path> findCaptureDevice(CameraSide side, bool withDepth,
                                                       const CaptureSettings& settings);

// The colour intrinsics a calibration file gives, for pictures of its size.
struct ColourCalibration {
    int width = 0, height = 0;
    Matrix3x3 intrinsic{};
    // Whether pictures of that size have the calibration's aspect (to within half a percent,
    // for sizes rounded to whole pixels): only then can its intrinsics be scaled to them.
    bool fits(int toWidth, int toHeight) const;
    // The same camera at another picture size of the same aspect (see fits).
    Matrix3x3 scaledTo(int toWidth, int toHeight) const;
};
// Reads {"width": W, "height": H, "intrinsic": [nine numbers, column by column]}; fails on a
// missing file, a size that is not positive or a matrix that is not nine finite numbers.
platform::Result<ColourCalibration> readColourCalibration(const std::filesystem::path& file);

// A frame's time on the motion clock, from its capture time on the clock the driver stamps
// (CLOCK_MONOTONIC): the motion clock's now minus the frame's age.
double motionTimestamp(double captureTime, double captureClockNow, double motionClockNow);

}  // namespace qv7
