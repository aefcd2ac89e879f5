/*
 * Chooses capture formats and devices, adapts a colour calibration read from JSON to a frame size,
 * and moves capture times onto the motion clock. The format pickers return indexes into the
 * caller's list, not copies. fits tells whether a frame size has the calibration's aspect ratio,
 * and scaledTo rescales the matrix to that size.
 */
#include "recorder/Capture/format_choice.h"

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

namespace qv7 {

std::optional<size_t> widestFormat(const std::vector<CaptureFormat>& formats) {
    std::optional<size_t> widest;
    for (size_t i = 0; i < formats.size(); ++i) {
        // Using >= lets a later format of equal width win; an empty list gives none.
        if (!widest || formats[i].width >= formats[*widest].width) widest = i;
    }
    return widest;
}

std::optional<DepthFormatChoice> selectDepthFormat(const std::vector<CaptureFormat>& formats) {
    std::optional<size_t> chosen;
    for (size_t i = 0; i < formats.size(); ++i) {
        bool floatDepth = false;
        for (const auto& depth : formats[i].depthFormats)
            floatDepth = floatDepth || depth.subtype == kDepthFloat32;
        // Only formats that offer a float32 depth format compete; the widest one wins, and a later
        // one wins a tie.
        if (floatDepth && (!chosen || formats[i].width >= formats[*chosen].width)) chosen = i;
    }
    if (!chosen) return std::nullopt;
    const auto& depths = formats[*chosen].depthFormats;
    std::optional<size_t> depth;
    for (size_t i = 0; i < depths.size(); ++i) {
        if (depths[i].subtype != kDepthFloat32) continue;
        // Strict > keeps the first of equally wide depth formats. depth is always set here because
        // the chosen format has a float32 entry.
        if (!depth || depths[i].width > depths[*depth].width) depth = i;
    }
    return DepthFormatChoice{*chosen, *depth};
}

std::optional<std::filesystem::path> findCaptureDevice(CameraSide side, bool withDepth,
                                                       const CaptureSettings& settings) {
    // A depth request always yields none; otherwise the result is the configured node for that
    // side, or none when the node is empty.
    if (withDepth) return std::nullopt;
    const auto& node = side == CameraSide::front ? settings.frontDevice : settings.backDevice;
    if (node.empty()) return std::nullopt;
    return node;
}

bool ColourCalibration::fits(int toWidth, int toHeight) const {
    if (width <= 0 || height <= 0 || toWidth <= 0 || toHeight <= 0) return false;
    const double aspect = static_cast<double>(width) / height;
    const double toAspect = static_cast<double>(toWidth) / toHeight;
    // The aspect ratios may differ by 0.5% of the calibration's: 1920×1080 fits 1280×720 exactly,
    // but not 640×480 (1.333 against 1.778).
    return std::abs(aspect - toAspect) <= 0.005 * aspect;
}

Matrix3x3 ColourCalibration::scaledTo(int toWidth, int toHeight) const {
    Matrix3x3 scaled = intrinsic;
    // The first row of each column is scaled by sx and the second by sy, while the third row
    // stays. Example: going from 1920 to 960 wide gives sx 0.5, so fx 1500 becomes 750 and cx 960
    // becomes 480.
    const float sx = static_cast<float>(toWidth) / static_cast<float>(width);
    const float sy = static_cast<float>(toHeight) / static_cast<float>(height);
    // Columns: fx in [0][0], fy in [1][1], the principal point in [2][0] and [2][1].
    scaled[0][0] *= sx;
    scaled[1][0] *= sx;
    scaled[2][0] *= sx;
    scaled[0][1] *= sy;
    scaled[1][1] *= sy;
    scaled[2][1] *= sy;
    return scaled;
}

platform::Result<ColourCalibration> readColourCalibration(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return platform::fail(platform::Error("cannot read " + file.string()));
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object() || !json.contains("width") || !json.contains("height") ||
        !json["width"].is_number_integer() || !json["height"].is_number_integer() ||
        !json.contains("intrinsic") || !json["intrinsic"].is_array() ||
        json["intrinsic"].size() != 9) {
        return platform::fail(platform::Error(file.string() + " is no colour calibration"));
    }
    ColourCalibration calibration;
    calibration.width = json["width"].get<int>();
    calibration.height = json["height"].get<int>();
    if (calibration.width <= 0 || calibration.height <= 0)
        return platform::fail(platform::Error(file.string() + ": the size must be positive"));
    for (int i = 0; i < 9; ++i) {
        const auto& value = json["intrinsic"][i];
        if (!value.is_number() || !std::isfinite(value.get<double>()))
            return platform::fail(platform::Error(file.string() + ": the matrix is not numbers"));
        // The nine values fill the matrix column by column: values 0 to 2 become column 0.
        calibration.intrinsic[i / 3][i % 3] = value.get<float>();
    }
    return calibration;
}

double motionTimestamp(double captureTime, double captureClockNow, double motionClockNow) {
    // Subtracts the frame's age on the capture clock from the current motion-clock time: a frame
    // captured at 10.0, with that clock now at 10.25 and the motion clock at 500.0, gives 499.75.
    return motionClockNow - (captureClockNow - captureTime);
}

}  // namespace qv7
