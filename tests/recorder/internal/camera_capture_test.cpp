// ctest-label: recorder
// The camera source's choices (device, widest format, depth format), its calibration file,
// its timestamps and upright frames, and what a machine without a usable camera answers.
// The machine running the tests has no camera: streaming from a real device is not tested.
#include <gtest/gtest.h>
#include <unistd.h>

#include "recorder/Capture/format_choice.h"
#include "recorder/Capture/v4l2_camera_capture.h"
#include "recorder/Core/scan_recorder_impl.h"
#include "recorder/ScanStorage/Models/qv7_scan_recording.h"
#include "recorder_fixture.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;

CaptureFormat sized(int width, int height, std::vector<DepthFormat> depth = {}) {
    return {width, height, fourCC("YUYV"), std::move(depth)};
}

TEST(FormatChoiceTest, TheWidestFormatWinsAndTheLaterOfEqualOnes) {
    struct Row {
        std::vector<CaptureFormat> formats;
        std::optional<size_t> chosen;
    };
    const std::vector<Row> rows{
        {{}, std::nullopt},
        {{sized(640, 480)}, 0},
        {{sized(1920, 1080), sized(1280, 720)}, 0},
        {{sized(640, 480), sized(1280, 720), sized(1280, 960)}, 2},
        {{sized(1280, 960), sized(1280, 720), sized(640, 480)}, 1},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(widestFormat(rows[i].formats), rows[i].chosen);
    }
}

TEST(FormatChoiceTest, DepthTakesTheWidestFloatFormatAndTheEarlierOfEqualDepthFormats) {
    const DepthFormat f320{320, 240, kDepthFloat32}, f640{640, 480, kDepthFloat32},
        f640b{640, 360, kDepthFloat32}, h640{640, 480, kDepthFloat16};
    struct Row {
        std::vector<CaptureFormat> formats;
        std::optional<std::pair<size_t, size_t>> chosen;
    };
    const std::vector<Row> rows{
        // Formats without 32-bit float depth are no candidates, however wide.
        {{sized(4032, 3024), sized(1920, 1440, {f320})}, std::pair<size_t, size_t>{1, 0}},
        {{sized(1920, 1440, {h640})}, std::nullopt},
        {{sized(640, 480, {f320}), sized(1920, 1440, {f320}), sized(1920, 1080, {f320})},
         std::pair<size_t, size_t>{2, 0}},
        {{sized(1920, 1440, {f320, h640, f640, f640b})}, std::pair<size_t, size_t>{0, 2}},
        {{}, std::nullopt},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto choice = selectDepthFormat(rows[i].formats);
        ASSERT_EQ(choice.has_value(), rows[i].chosen.has_value());
        if (!choice) continue;
        EXPECT_EQ(choice->format, rows[i].chosen->first);
        EXPECT_EQ(choice->depthFormat, rows[i].chosen->second);
    }
}

TEST(FormatChoiceTest, TheDeviceOfEachSideAndNoneWithDepth) {
    CaptureSettings settings;
    settings.backDevice = "/dev/video2";
    settings.frontDevice = "/dev/video4";
    EXPECT_EQ(findCaptureDevice(CameraSide::back, false, settings), fs::path("/dev/video2"));
    EXPECT_EQ(findCaptureDevice(CameraSide::front, false, settings), fs::path("/dev/video4"));
    EXPECT_EQ(findCaptureDevice(CameraSide::front, true, settings), std::nullopt);
    EXPECT_EQ(findCaptureDevice(CameraSide::back, true, settings), std::nullopt);
    settings.frontDevice.clear();
    EXPECT_EQ(findCaptureDevice(CameraSide::front, false, settings), std::nullopt);
}

TEST(FormatChoiceTest, FramesAreStampedOnTheMotionClock) {
    // Captured half a second ago on the driver's clock: half a second ago on the motion clock.
    EXPECT_DOUBLE_EQ(motionTimestamp(100.0, 100.5, 5000.0), 4999.5);
    EXPECT_DOUBLE_EQ(motionTimestamp(7.25, 7.25, 12.0), 12.0);
}

class CalibrationFileTest : public test::RecorderTest {};

TEST_F(CalibrationFileTest, ReadsTheIntrinsicsAndScalesThemToTheDeliveredSize) {
    const fs::path file = home_.root() / "calibration.json";
    test::writeFile(
        file,
        R"({"width": 720, "height": 1280, "intrinsic": [900, 0, 0, 0, 910, 0, 360, 640, 1]})");
    auto calibration = readColourCalibration(file);
    ASSERT_TRUE(calibration.ok()) << calibration.error().message;
    EXPECT_FLOAT_EQ(calibration->intrinsic[0][0], 900);
    EXPECT_FLOAT_EQ(calibration->intrinsic[2][1], 640);
    const Matrix3x3 half = calibration->scaledTo(360, 640);
    EXPECT_FLOAT_EQ(half[0][0], 450);
    EXPECT_FLOAT_EQ(half[1][1], 455);
    EXPECT_FLOAT_EQ(half[2][0], 180);
    EXPECT_FLOAT_EQ(half[2][1], 320);
    EXPECT_FLOAT_EQ(half[2][2], 1);

    for (const std::string bad :
         {R"({"width": 0, "height": 1280, "intrinsic": [1,0,0,0,1,0,0,0,1]})",
          R"({"width": 720, "height": 1280, "intrinsic": [1,0,0,0,1,0,0,0]})",
          R"({"width": 720, "height": 1280, "intrinsic": [1,0,0,0,"1",0,0,0,1]})",
          R"({"height": 1280, "intrinsic": [1,0,0,0,1,0,0,0,1]})", "not json"}) {
        test::writeFile(file, bad);
        EXPECT_FALSE(readColourCalibration(file).ok()) << bad;
    }
    EXPECT_FALSE(readColourCalibration(home_.root() / "missing.json").ok());
}

TEST(CameraFramesTest, LandscapeFramesAreTurnedUprightAndTheFrontOnesMirrored) {
    // 3 × 2, pixel (x, y) has blue 10·x + y.
    std::vector<uint8_t> landscape(3 * 2 * 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) landscape[(y * 3 + x) * 4] = static_cast<uint8_t>(10 * x + y);
    const auto blueAt = [](const PixelBuffer& b, int x, int y) {
        return b.baseAddress()[b.bytesPerRow() * y + 4 * x];
    };
    const PixelBuffer back = V4L2CameraCapture::upright(landscape.data(), 12, 3, 2, false);
    ASSERT_EQ(back.width(), 2);
    ASSERT_EQ(back.height(), 3);
    // Clockwise: the bottom-left source pixel lands top-left, the top-left one top-right.
    EXPECT_EQ(blueAt(back, 0, 0), 1);
    EXPECT_EQ(blueAt(back, 1, 0), 0);
    EXPECT_EQ(blueAt(back, 1, 2), 20);
    const PixelBuffer front = V4L2CameraCapture::upright(landscape.data(), 12, 3, 2, true);
    EXPECT_EQ(blueAt(front, 0, 0), 0);
    EXPECT_EQ(blueAt(front, 1, 0), 1);
    EXPECT_EQ(blueAt(front, 0, 2), 20);
}

class CameraSetupTest : public test::RecorderTest {};

TEST_F(CameraSetupTest, AMissingOrUnusableDeviceIsASetUpErrorNotAStop) {
    CaptureSettings settings;
    settings.source = CaptureSettings::Source::v4l2;
    settings.backDevice = home_.root() / "video9";  // no such node
    settings.frontDevice = "/dev/null";             // not a capture device
    auto missing = V4L2CameraCapture::make(CameraSide::back, settings, nullptr);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("cannot open"), std::string::npos)
        << missing.error().message;
    auto notACamera = V4L2CameraCapture::make(CameraSide::front, settings, nullptr);
    ASSERT_FALSE(notACamera.ok());
    // libv4l2 itself refuses a node that answers no capability query.
    EXPECT_NE(notACamera.error().message.find("/dev/null"), std::string::npos)
        << notACamera.error().message;

    auto recording = QV7ScanRecording::make(false);
    ScanRecorder recorder(std::make_shared<ScanRecorder::Impl>(
        recording->sequences()[0], 170, RecorderEnvironment::fromSettings(settings)));
    EXPECT_EQ(recorder.availableCameras(ScanSequenceType::body()),
              (std::vector{CameraType::rgbBack, CameraType::rgbFront}));
    EXPECT_TRUE(recorder.availableCameras(ScanSequenceType::head()).empty());
    auto view = PreviewView::make(90, 160);
    recorder.setPreviewView(view);
    for (CameraType type : {CameraType::rgbBack, CameraType::rgbFront}) {
        std::optional<std::optional<QV7RecordInitError>> prepared;
        recorder.prepareForRecord(QV7RecorderSettings(type), nullptr, nullptr,
                                  [&](auto error) { prepared = error; });
        EXPECT_EQ(prepared, std::optional(std::optional(QV7RecordInitError::cameraSetupError)));
    }
}

TEST_F(CameraSetupTest, ADeviceNodeClosedToTheUserIsRestricted) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser opens every node";
    const fs::path node = home_.root() / "video3";
    test::writeFile(node, "");
    fs::permissions(node, fs::perms::none);
    CaptureSettings settings;
    settings.backDevice = node;
    auto environment = RecorderEnvironment::fromSettings(settings);
    EXPECT_EQ(environment.authorization(CameraType::rgbBack), CameraAuthorization::restricted);
    settings.backDevice = home_.root() / "absent";
    EXPECT_EQ(RecorderEnvironment::fromSettings(settings).authorization(CameraType::rgbBack),
              CameraAuthorization::authorized);
}

}  // namespace
}  // namespace qv7
