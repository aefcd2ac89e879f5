/*
 * Makes frames from its Options: a colour checkerboard that changes from frame to frame and, for
 * the depth kinds, a depth map cast through the depth pinhole model against a sphere drifting
 * along x in front of a flat plane. PinholeModel scales that model to the colour size, so colour
 * intrinsics and depth share one camera. makeCameraParameters builds a record of the shape each
 * kind needs. frameOffset spaces frames by fps and ends them at frameLimit, or never when it is
 * unset.
 */
#include "recorder/Capture/synthetic_capture.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/capture/depth_conversion.h"
#include "recorder/Capture/camera_parameters.h"

namespace qv7 {

namespace {}  // namespace

// Each axis scales on its own, with no aspect check: fx 500 and cx 320 at 640 wide, scaled to
// 1920, give fx 1500 and cx 960.
PinholeModel PinholeModel::scaled(int toWidth, int toHeight) const {
    const double sx = static_cast<double>(toWidth) / width;
    const double sy = static_cast<double>(toHeight) / height;
    return {fx * sx, fy * sy, cx * sx, cy * sy, toWidth, toHeight};
}

// Column-major, as the replay reads it: the principal point sits in the third column.
Matrix3x3 PinholeModel::matrix() const {
    Matrix3x3 m{};
    m[0][0] = static_cast<float>(fx);
    m[1][1] = static_cast<float>(fy);
    m[2][0] = static_cast<float>(cx);
    m[2][1] = static_cast<float>(cy);
    m[2][2] = 1;
    return m;
}

SyntheticCapture::SyntheticCapture(Options options)
    : PacedCapturer(options.pacing), options_(std::move(options)) {}

SyntheticCapture::~SyntheticCapture() {
    stopDelivery();
}

std::optional<double> SyntheticCapture::frameOffset(int index) const {
    // A frameLimit of 0 delivers nothing; with none, frames go on until a stop.
    if (options_.frameLimit && index >= *options_.frameLimit) return std::nullopt;
    return index / options_.fps;
}

double SyntheticCapture::depthAt(int index, int x, int y) const {
    const auto& m = options_.depthModel;
    // The ray through the pixel's centre, at depth z = 1.
    const double dx = (x + 0.5 - m.cx) / m.fx, dy = (y + 0.5 - m.cy) / m.fy;
    const double centreX = index * options_.sphereDriftPerFrame;
    const double centreZ = options_.sphereDistance;
    // |t·d − c|² = r² with d = (dx, dy, 1) and c = (centreX, 0, centreZ).
    const double a = dx * dx + dy * dy + 1;
    const double b = dx * centreX + centreZ;
    const double c =
        centreX * centreX + centreZ * centreZ - options_.sphereRadius * options_.sphereRadius;
    // Half-b form of a·t² − 2b·t + c = 0. On the axis with the sphere at z = 2 and radius 0.5: a =
    // 1, b = 2, c = 3.75, discriminant 0.25, t = 1.5.
    const double discriminant = b * b - a * c;
    if (discriminant >= 0) {
        const double t = (b - std::sqrt(discriminant)) / a;
        // Hits behind the camera or beyond the plane fall back to the plane's distance.
        if (t > 0 && t < options_.planeDistance) return t;  // depth is z, and d.z = 1
    }
    return options_.planeDistance;
}

std::optional<CapturedFrame> SyntheticCapture::makeFrame(int index) {
    CapturedFrame frame;
    const int width = options_.colourWidth, height = options_.colourHeight;
    if (options_.kind == Kind::sceneDepth) {
        frame.rgb = PixelBuffer::create(width, height, PixelFormat::yCbCr420BiPlanar);
        if (!frame.rgb) return std::nullopt;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = frame.rgb.baseAddress(0) + frame.rgb.bytesPerRow(0) * y;
            for (int x = 0; x < width; ++x)
                row[x] = static_cast<uint8_t>(16 + ((x / 16 + y / 16 + index) % 2) * 180);
        }
        for (int y = 0; y < frame.rgb.planeHeight(1); ++y) {
            uint8_t* row = frame.rgb.baseAddress(1) + frame.rgb.bytesPerRow(1) * y;
            for (int x = 0; x < frame.rgb.planeWidth(1); ++x) {
                // Chroma is a fixed gradient from 64, wrapping every 128 samples.
                row[2 * x] = static_cast<uint8_t>(64 + x % 128);
                row[2 * x + 1] = static_cast<uint8_t>(64 + y % 128);
            }
        }
    } else {
        frame.rgb = PixelBuffer::create(width, height, PixelFormat::bgra32);
        if (!frame.rgb) return std::nullopt;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = frame.rgb.baseAddress() + frame.rgb.bytesPerRow() * y;
            for (int x = 0; x < width; ++x) {
                // Squares of 32 pixels that shift by 4 pixels a frame; blue is 220 or 40, green
                // rises with y and red with x.
                const bool square = ((x + index * 4) / 32 + y / 32) % 2 == 0;
                row[4 * x + 0] = static_cast<uint8_t>(square ? 220 : 40);
                row[4 * x + 1] = static_cast<uint8_t>(255 * y / height);
                row[4 * x + 2] = static_cast<uint8_t>(255 * x / width);
                row[4 * x + 3] = 255;
            }
        }
    }
    if (options_.kind != Kind::colourOnly) {
        const auto& model = options_.depthModel;
        const bool half = options_.kind == Kind::cameraDepth;
        frame.depth =
            PixelBuffer::create(model.width, model.height,
                                half ? PixelFormat::depthFloat16 : PixelFormat::depthFloat32);
        if (!frame.depth) return std::nullopt;
        // One row of floats, reused for every row.
        std::vector<float> depths(static_cast<size_t>(model.width));
        for (int y = 0; y < model.height; ++y) {
            uint8_t* row = frame.depth.baseAddress() + frame.depth.bytesPerRow() * y;
            for (int x = 0; x < model.width; ++x)
                depths[static_cast<size_t>(x)] = static_cast<float>(depthAt(index, x, y));
            if (half) {
                platform::capture::halfFloatsFromFloats(
                    depths.data(), reinterpret_cast<uint16_t*>(row), depths.size());
            } else {
                std::memcpy(row, depths.data(), depths.size() * sizeof(float));
            }
        }
    }
    // The colour intrinsics come from the depth model scaled to the colour size.
    frame.intrinsic = options_.depthModel.scaled(width, height).matrix();
    return frame;
}

std::optional<std::string> SyntheticCapture::makeCameraParameters(const CapturedFrame& frame) {
    const auto colour = options_.depthModel.scaled(options_.colourWidth, options_.colourHeight);
    switch (options_.kind) {
        case Kind::colourOnly:
            return colourOnlyParameters(frame.intrinsic, options_.side == CameraSide::front,
                                        frame.rgb.width(), frame.rgb.height())
                .encode();
        case Kind::cameraDepth: {
            DepthCalibration calibration;
            calibration.pixelSize = options_.pixelSize;
            calibration.intrinsicMatrix = colour.matrix();
            // Only the diagonal is set; the other entries stay as DepthCalibration gives them, and
            // the distortion centre is the colour principal point.
            for (int i = 0; i < 3; ++i) calibration.extrinsicMatrix[i][i] = 1;
            calibration.referenceWidth = colour.width;
            calibration.referenceHeight = colour.height;
            calibration.lensDistortionCenterX = colour.cx;
            calibration.lensDistortionCenterY = colour.cy;
            return calibratedParameters(frame.intrinsic, calibration).encode();
        }
        case Kind::sceneDepth: {
            SceneCamera camera;
            camera.intrinsics = frame.intrinsic;
            for (int i = 0; i < 4; ++i) camera.transform[i][i] = 1;
            camera.imageWidth = options_.colourWidth;
            camera.imageHeight = options_.colourHeight;
            return sceneDepthParameters(camera).encode();
        }
    }
    // Reached only for a Kind value outside the enum.
    return std::nullopt;
}

}  // namespace qv7
