#pragma once
// SyntheticCapture: a capture source without a camera. It renders a procedural colour pattern
// and an analytic depth scene — a sphere before a plane, seen through a chosen pinhole model —
// so that depth values are known exactly. It stands for each camera type: colour only
// (rgbBack / rgbFront), colour with 16-bit float depth (trueDepth), and bi-planar 4:2:0 colour
// with 32-bit float scene depth, both landscape (lidar). The camera parameters are those of
// the pinhole model: nothing is made up beyond it (the distortion tables are empty).
//
//   SyntheticCapture::Options options;               // trueDepth-like, 30 frames a second
//   options.frameLimit = 30;
//   auto source = std::make_shared<SyntheticCapture>(options);
//   source->setDelegate(recorder);
//   source->startCapture();

#include <optional>

#include "recorder/Capture/paced_capturer.h"

namespace qv7 {

// A pinhole camera: focal lengths and principal point in pixels of a picture of that size.
struct PinholeModel {
    double fx = 0, fy = 0, cx = 0, cy = 0;
    int width = 0, height = 0;
    // The same camera seen at another picture size.
    PinholeModel scaled(int toWidth, int toHeight) const;
    Matrix3x3 matrix() const;
};

class SyntheticCapture final : public PacedCapturer {
  public:
    enum class Kind { colourOnly, cameraDepth, sceneDepth };
    struct Options {
        Kind kind = Kind::cameraDepth;
        CameraSide side = CameraSide::front;
        // The depth camera (portrait for the camera kinds, landscape for scene depth).
        PinholeModel depthModel{450, 450, 240, 320, 480, 640};
        int colourWidth = 960, colourHeight = 1280;
        double fps = 30;
        std::optional<int> frameLimit;  // none: until stopped
        // The scene, in metres along the optical axis; the sphere drifts sideways a little
        // every frame.
        double sphereRadius = 0.25, sphereDistance = 0.8, planeDistance = 1.5;
        double sphereDriftPerFrame = 0.002;
        float pixelSize = 0.0014f;  // millimetres, written with the calibration
        Pacing pacing;
    };

    explicit SyntheticCapture(Options options);
    ~SyntheticCapture() override;

    // The depth in metres that the scene gives the depth pixel (x, y) of frame `index`.
    double depthAt(int index, int x, int y) const;
    const Options& options() const { return options_; }

  protected:
    std::optional<double> frameOffset(int index) const override;
    std::optional<CapturedFrame> makeFrame(int index) override;
    std::optional<std::string> makeCameraParameters(const CapturedFrame& frame) override;

  private:
    const Options options_;
};

}  // namespace qv7
