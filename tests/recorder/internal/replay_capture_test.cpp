// ctest-label: recorder
// The replay source plays a capture folder written by the fixture tool: the frames, their
// depth and spacing, the calibration as recorded; folders it cannot read are refused or end
// the replay at the first unreadable frame.
#include "recorder/Capture/replay_capture.h"

#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "frame_collector.h"
#include "recorder/Capture/camera_parameters.h"
#include "recorder_fixture.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;

// Options for a four-frame capture with the sphere held still (no drift per frame), so every frame
// has the same depth at its centre; colour is 96 wide and 128 high.
SyntheticCapture::Options smallCapture(SyntheticCapture::Kind kind) {
    SyntheticCapture::Options options;
    options.kind = kind;
    options.frameLimit = 4;
    options.colourWidth = 96;
    options.colourHeight = 128;
    options.depthModel = {45, 45, 24, 32, 48, 64};
    options.sphereDriftPerFrame = 0;
    // The sceneDepth kind turns the colour frame to 128 by 96 and takes a depth model of its own.
    if (kind == SyntheticCapture::Kind::sceneDepth) {
        options.colourWidth = 128;
        options.colourHeight = 96;
        options.depthModel = {45, 45, 32, 24, 64, 48};
    }
    return options;
}

class ReplayCaptureTest : public test::RecorderTest {};

TEST_F(ReplayCaptureTest, PlaysTheFramesOfEachKind) {
    struct Row {
        SyntheticCapture::Kind kind;
        PixelFormat colour;
        std::optional<PixelFormat> depth;
    };
    // Each kind with the colour format its frames replay in and its depth format, if any;
    // colour-only frames carry no depth.
    const std::vector<Row> rows{
        {SyntheticCapture::Kind::colourOnly, PixelFormat::bgra32, std::nullopt},
        {SyntheticCapture::Kind::cameraDepth, PixelFormat::bgra32, PixelFormat::depthFloat16},
        {SyntheticCapture::Kind::sceneDepth, PixelFormat::yCbCr420BiPlanar,
         PixelFormat::depthFloat32},
    };
    int n = 0;
    for (const auto& row : rows) {
        // Each kind gets its own folder, capture-0 to capture-2, so the rows share no files.
        const fs::path folder = home_.root() / ("capture-" + std::to_string(n++));
        const auto options = smallCapture(row.kind);
        // The fixture records the four frames at 2.0, 2.05, 2.1 and 2.3 seconds and returns how
        // many it wrote.
        ASSERT_EQ(test::writeCaptureFixture(folder, options, {2.0, 2.05, 2.1, 2.3}), 4);
        PacedCapturer::Pacing pacing;
        // Not real time, with a clock fixed at 50.0: the first frame is stamped with the clock and
        // the rest keep their recorded spacing, so 2.3 − 2.0 = 0.3 gives 50.3.
        pacing.realTime = false;
        pacing.clock = [] { return 50.0; };
        auto replay = ReplayCapture::open(folder, pacing);
        ASSERT_TRUE(replay.ok()) << replay.error().message;
        auto collector = std::make_shared<test::FrameCollector>();
        (*replay)->setDelegate(collector);
        (*replay)->startCapture();
        (*replay)->waitUntilDone();
        (*replay)->stopCapture();
        ASSERT_EQ(collector->frames.size(), 4u);
        const std::vector<double> expected{50.0, 50.05, 50.1, 50.3};
        for (size_t i = 0; i < 4; ++i) {
            const auto& frame = collector->frames[i];
            EXPECT_NEAR(frame.timestamp, expected[i], 1e-9);
            EXPECT_EQ(frame.rgb.format(), row.colour);
            EXPECT_EQ(frame.rgb.width(), options.colourWidth);
            // Depth is present exactly when the kind records it; the checks below read it, so they
            // are skipped otherwise.
            ASSERT_EQ(static_cast<bool>(frame.depth), row.depth.has_value());
            if (!row.depth) continue;
            EXPECT_EQ(frame.depth.format(), *row.depth);
            // The sphere on the axis: the depth the scene gives, through the file.
            const int cx = options.depthModel.width / 2, cy = options.depthModel.height / 2;
            const uint8_t* at = frame.depth.baseAddress() + frame.depth.bytesPerRow() * cy;
            float value;
            // Float16 samples take two bytes each and are widened with halfToFloat; Float32
            // samples are copied out as they are.
            if (*row.depth == PixelFormat::depthFloat16) {
                uint16_t half;
                std::memcpy(&half, at + 2 * cx, 2);
                value = test::halfToFloat(half);
            } else {
                std::memcpy(&value, at + 4 * cx, 4);
            }
            EXPECT_NEAR(value, 0.55, 0.003);
        }
        // The calibration is reported as recorded.
        EXPECT_EQ((*replay)->cameraParameters(), test::readFile(folder / "calibration.json"));
        EXPECT_EQ((*replay)->rgbSize(), (FrameSize{96, 128}));
    }
}

TEST_F(ReplayCaptureTest, UnreadableFoldersAndFrames) {
    const fs::path folder = home_.root() / "capture";
    ASSERT_EQ(test::writeCaptureFixture(folder, smallCapture(SyntheticCapture::Kind::cameraDepth)),
              4);
    // A folder that does not exist is refused at open.
    EXPECT_FALSE(ReplayCapture::open(home_.root() / "nothing").ok());

    // A missing depth map ends the replay there.
    fs::remove(folder / "depth" / "000002.f32");
    PacedCapturer::Pacing pacing;
    pacing.realTime = false;
    auto replay = ReplayCapture::open(folder, pacing);
    ASSERT_TRUE(replay.ok());
    auto collector = std::make_shared<test::FrameCollector>();
    (*replay)->setDelegate(collector);
    (*replay)->startCapture();
    (*replay)->waitUntilDone();
    EXPECT_EQ(collector->frames.size(), 2u);

    // Without its calibration the folder is refused: nothing is made up.
    fs::remove(folder / "calibration.json");
    // Both a missing calibration file and an empty JSON object are refused.
    EXPECT_FALSE(ReplayCapture::open(folder).ok());
    test::writeFile(folder / "calibration.json", "{}");
    EXPECT_FALSE(ReplayCapture::open(folder).ok());
}

}  // namespace
}  // namespace qv7
