// ctest-label: recorder
// The synthetic capture source: what it delivers for each camera kind, the analytic depth of
// its scene, the camera parameters of its pinhole model, frames stamped on the motion clock,
// and buffers that are never written again once delivered.
#include "recorder/Capture/synthetic_capture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame_collector.h"
#include "recorder/Capture/camera_parameters.h"
#include "recorder/Sensors/motion_sources.h"

namespace qv7 {
namespace {

// A fixed clock and realTime off make delivery unpaced, and every timestamp follows from 1000.0.
// For sceneDepth the options swap the colour and depth sizes to landscape, yet the rows below
// still expect rgbSize 96×128 and depthSize 48×64.
SyntheticCapture::Options fastSyntheticOptions(SyntheticCapture::Kind kind, int frames) {
    SyntheticCapture::Options options;
    options.kind = kind;
    options.frameLimit = frames;
    options.colourWidth = 96;
    options.colourHeight = 128;
    options.depthModel = {45, 45, 24, 32, 48, 64};
    options.pacing.realTime = false;
    options.pacing.clock = [] { return 1000.0; };
    if (kind == SyntheticCapture::Kind::sceneDepth) {
        options.colourWidth = 128;
        options.colourHeight = 96;
        options.depthModel = {45, 45, 32, 24, 64, 48};
    }
    return options;
}

TEST(SyntheticCapture, EachKindDeliversWhatItCaptures) {
    struct Row {
        SyntheticCapture::Kind kind;
        PixelFormat colour;
        std::optional<PixelFormat> depth;
        std::string cameraType;
        FrameSize rgbSize;
        std::optional<FrameSize> depthSize;
    };
    const std::vector<Row> rows{
        {SyntheticCapture::Kind::colourOnly,
         PixelFormat::bgra32,
         std::nullopt,
         "rgbFront",
         {96, 128},
         std::nullopt},
        {SyntheticCapture::Kind::cameraDepth,
         PixelFormat::bgra32,
         PixelFormat::depthFloat16,
         "trueDepth",
         {96, 128},
         FrameSize{48, 64}},
        {SyntheticCapture::Kind::sceneDepth,
         PixelFormat::yCbCr420BiPlanar,
         PixelFormat::depthFloat32,
         "lidar",
         {96, 128},
         FrameSize{48, 64}},
    };
    // Each row checks one camera kind end to end: the formats per frame, the timestamps, the sizes
    // reported after capture, and the camera type decoded from the parameters.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cameraType);
        auto collector = std::make_shared<test::FrameCollector>();
        SyntheticCapture source(fastSyntheticOptions(row.kind, 5));
        // Sizes and camera parameters are empty until capture has run.
        EXPECT_FALSE(source.rgbSize() || source.depthSize() || source.cameraParameters());
        source.setDelegate(collector);
        source.startCapture();
        source.waitUntilDone();
        source.stopCapture();
        ASSERT_EQ(collector->frames.size(), 5u);
        for (size_t i = 0; i < collector->frames.size(); ++i) {
            const auto& frame = collector->frames[i];
            EXPECT_EQ(frame.rgb.format(), row.colour);
            // A frame has a depth buffer only for the kinds that capture depth.
            EXPECT_EQ(static_cast<bool>(frame.depth), row.depth.has_value());
            if (row.depth) {
                EXPECT_EQ(frame.depth.format(), *row.depth);
            }
            // One frame every 1/30 s from the start on the motion clock.
            EXPECT_DOUBLE_EQ(frame.timestamp, 1000.0 + i / 30.0);
        }
        EXPECT_EQ(source.rgbSize(), row.rgbSize);
        EXPECT_EQ(source.depthSize(), row.depthSize);
        // The parameters exist only after capture, so dereferencing them is valid at this point.
        auto parameters = CameraParameters::decode(*source.cameraParameters());
        ASSERT_TRUE(parameters.ok());
        EXPECT_EQ(parameters->cameraType, row.cameraType);
    }
}

TEST(SyntheticCapture, DepthIsTheAnalyticScene) {
    auto options = fastSyntheticOptions(SyntheticCapture::Kind::cameraDepth, 1);
    // With no drift the sphere stays where frame 0 puts it, so the delivered map can be compared
    // with depthAt(0, …).
    options.sphereDriftPerFrame = 0;
    auto collector = std::make_shared<test::FrameCollector>();
    SyntheticCapture source(options);
    source.setDelegate(collector);
    source.startCapture();
    source.waitUntilDone();
    ASSERT_EQ(collector->frames.size(), 1u);
    const PixelBuffer& depth = collector->frames[0].depth;
    auto at = [&](int x, int y) {
        uint16_t half;
        // Each depth pixel is a 2-byte half float at byte offset 2 × x within row y. Rows step by
        // bytesPerRow, not by width × 2.
        std::memcpy(&half, depth.baseAddress() + depth.bytesPerRow() * y + 2 * x, 2);
        return test::halfToFloat(half);
    };
    // The sphere's near side on the axis, the plane in a corner.
    EXPECT_NEAR(at(24, 32), 0.8 - 0.25, 0.002);
    EXPECT_NEAR(at(0, 0), 1.5, 0.002);
    EXPECT_NEAR(at(24, 32), source.depthAt(0, 24, 32), 0.002);

    // The colour intrinsics are the pinhole model scaled to the colour picture.
    const Matrix3x3& k = collector->frames[0].intrinsic;
    // 90, 48 and 64 are twice the depth model's 45, 24 and 32, since the colour picture (96×128)
    // is twice the depth size (48×64).
    EXPECT_FLOAT_EQ(k[0][0], 90);
    EXPECT_FLOAT_EQ(k[2][0], 48);
    EXPECT_FLOAT_EQ(k[2][1], 64);
}

TEST(SyntheticCapture, DeliveredBuffersAreNeverWrittenAgain) {
    auto collector = std::make_shared<test::FrameCollector>();
    SyntheticCapture source(fastSyntheticOptions(SyntheticCapture::Kind::cameraDepth, 4));
    source.setDelegate(collector);
    source.startCapture();
    source.waitUntilDone();
    ASSERT_EQ(collector->frames.size(), 4u);
    // Each later frame must have its own rgb and depth storage and differ from frame 0 in its
    // first row. A reused buffer would have been overwritten after delivery.
    for (size_t i = 1; i < collector->frames.size(); ++i) {
        EXPECT_NE(collector->frames[i].rgb.baseAddress(), collector->frames[0].rgb.baseAddress());
        EXPECT_NE(collector->frames[i].depth.baseAddress(),
                  collector->frames[0].depth.baseAddress());
        // Each frame's pattern is its own.
        EXPECT_NE(std::memcmp(collector->frames[i].rgb.baseAddress(),
                              collector->frames[0].rgb.baseAddress(),
                              collector->frames[0].rgb.bytesPerRow()),
                  0);
    }
}

// In real time the frames follow the motion clock, the clock the sensor records use.
TEST(SyntheticCapture, RealTimeFramesShareTheMotionClock) {
    SyntheticCapture::Options options;
    options.kind = SyntheticCapture::Kind::colourOnly;
    options.colourWidth = 32;
    options.colourHeight = 48;
    // At 200 fps, five frames arrive after about 25 ms of real pacing.
    options.fps = 200;
    auto collector = std::make_shared<test::FrameCollector>();
    SyntheticCapture source(options);
    source.setDelegate(collector);
    // Without a fixed clock, timestamps come from the motion clock, so each must fall between
    // these two readings.
    const double before = motionClockSeconds();
    source.startCapture();
    while (source.deliveredFrames() < 5) std::this_thread::yield();
    source.stopCapture();
    const double after = motionClockSeconds();
    // The count is read after stopCapture, and every delivered frame must have reached the
    // collector.
    const int delivered = source.deliveredFrames();
    EXPECT_EQ(static_cast<int>(collector->frames.size()), delivered);
    for (const auto& frame : collector->frames) {
        EXPECT_GE(frame.timestamp, before);
        EXPECT_LE(frame.timestamp, after);
    }
    // Nothing comes after the stop.
    EXPECT_EQ(source.deliveredFrames(), delivered);
}

}  // namespace
}  // namespace qv7
