#pragma once
// ReplayCapture: a capture source that plays a recorded capture folder:
//
//   capture.json        {"kind": "colourOnly" | "cameraDepth" | "sceneDepth",
//                        "side": "front" | "back", "times": [seconds, ...],
//                        "intrinsic": [nine floats, column by column]}
//   calibration.json    the camera parameters record, reported as it stands
//   colour/000000.png   one colour picture a frame (delivered BGRA, or 4:2:0 for scene depth)
//   depth/000000.f32    one depth map a frame: float32 metres, row by row, with "depth":
//                       {"width", "height"} in capture.json (delivered as 16-bit floats for
//                       camera depth, as they are for scene depth)
//
// Frames keep the spacing of their recorded times, stamped from the start on the motion
// clock. The delivery ends after the last frame, or at the first frame that cannot be read.
// A folder without a readable capture.json or calibration.json is refused when opened.

#include <filesystem>
#include <vector>

#include "platform/base/result.h"
#include "recorder/Capture/paced_capturer.h"

namespace qv7 {

class ReplayCapture final : public PacedCapturer {
  public:
    enum class Kind { colourOnly, cameraDepth, sceneDepth };

    static platform::Result<std::shared_ptr<ReplayCapture>> open(
        const std::filesystem::path& folder, Pacing pacing = {});
    ~ReplayCapture() override;

    Kind kind() const { return kind_; }
    CameraSide side() const { return side_; }
    size_t frameCount() const { return times_.size(); }

  protected:
    std::optional<double> frameOffset(int index) const override;
    std::optional<CapturedFrame> makeFrame(int index) override;
    std::optional<std::string> makeCameraParameters(const CapturedFrame& frame) override;

  private:
    ReplayCapture(Pacing pacing) : PacedCapturer(std::move(pacing)) {}

    std::filesystem::path folder_;
    Kind kind_ = Kind::colourOnly;
    CameraSide side_ = CameraSide::back;
    std::vector<double> times_;
    Matrix3x3 intrinsic_{};
    int depthWidth_ = 0, depthHeight_ = 0;
    std::string calibration_;
};

}  // namespace qv7
