// ctest-label: recorder
// The camera source's choices (device, widest format, depth format), its calibration file,
// its timestamps and orientation, and what a machine without a usable camera answers. The
// machines running the tests have no camera: V4L2 streaming runs against a fake device.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <tuple>

#include "frame_collector.h"
#include "platform/image/codecs.h"
#include "recorder/Capture/format_choice.h"
#include "recorder/Capture/v4l2_camera_capture.h"
#include "recorder/Core/scan_recorder_impl.h"
#include "recorder/Preview/preview_renderers.h"
#include "recorder/ScanStorage/Models/qv7_scan_recording.h"
#include "recorder_doubles.h"
#include "recorder_fixture.h"
#include "tests/support/fake_v4l2_device.h"
#include "tests/support/progress_wait.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;

// A YUYV capture format of the given size, with whatever depth formats it offers.
CaptureFormat sized(int width, int height, std::vector<DepthFormat> depth = {}) {
    return {width, height, fourCC("YUYV"), std::move(depth)};
}

// Only the width counts: in the fourth row 1280×960 wins as the later of two 1280-wide formats,
// and in the fifth 1280×720 wins over the taller 1280×960 for the same reason; an empty list
// chooses nothing.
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

// The choice is a pair of indexes, format and depth format, and only 32-bit float depth formats
// take part.
TEST(FormatChoiceTest, DepthTakesTheWidestFloatFormatAndTheEarlierOfEqualDepthFormats) {
    const DepthFormat f320{320, 240, kDepthFloat32}, f640{640, 480, kDepthFloat32},
        f640b{640, 360, kDepthFloat32}, h640{640, 480, kDepthFloat16};
    struct Row {
        std::vector<CaptureFormat> formats;
        std::optional<std::pair<size_t, size_t>> chosen;
    };
    // Row three picks format 2, the later of the two 1920-wide formats; row four skips the 16-bit
    // h640 and picks depth format 2, 640×480, over the equally wide 640×360 that follows it.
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

// Each side takes its device from the settings; asking for depth finds no device on either side,
// and a cleared front device finds none.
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
    // A frame stamped at the driver's current time gets the motion clock's current time.
    EXPECT_DOUBLE_EQ(motionTimestamp(7.25, 7.25, 12.0), 12.0);
}

// RecorderTest provides home_, a temporary folder for the calibration files.
class CalibrationFileTest : public test::RecorderTest {};

TEST_F(CalibrationFileTest, ReadsTheIntrinsicsAndScalesThemToTheDeliveredSize) {
    const fs::path file = home_.root() / "calibration.json";
    // The nine numbers fill the matrix three at a time, so intrinsic[0][0] is 900 and the
    // principal point 360, 640 lands in intrinsic[2][0] and intrinsic[2][1].
    test::writeFile(
        file,
        R"({"width": 720, "height": 1280, "intrinsic": [900, 0, 0, 0, 910, 0, 360, 640, 1]})");
    auto calibration = readColourCalibration(file);
    ASSERT_TRUE(calibration.ok()) << calibration.error().message;
    EXPECT_FLOAT_EQ(calibration->intrinsic[0][0], 900);
    EXPECT_FLOAT_EQ(calibration->intrinsic[2][1], 640);
    // Scaling from 720×1280 to 360×640 halves each focal length and principal point coordinate,
    // 900 to 450, 910 to 455, 360 to 180, 640 to 320, and leaves the corner at 1.
    const Matrix3x3 half = calibration->scaledTo(360, 640);
    EXPECT_FLOAT_EQ(half[0][0], 450);
    EXPECT_FLOAT_EQ(half[1][1], 455);
    EXPECT_FLOAT_EQ(half[2][0], 180);
    EXPECT_FLOAT_EQ(half[2][1], 320);
    EXPECT_FLOAT_EQ(half[2][2], 1);

    // A zero width, eight numbers, a number given as a string, a missing width and text that is
    // not JSON are each refused, as is a file that does not exist.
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

TEST(CameraFramesTest, FramesAreTurnedOnlyForASidewaysSensorAndTheFrontOnesMirrored) {
    // 3 × 2, pixel (x, y) has blue 10·x + y.
    std::vector<uint8_t> landscape(3 * 2 * 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) landscape[(y * 3 + x) * 4] = static_cast<uint8_t>(10 * x + y);
    const auto blueAt = [](const PixelBuffer& b, int x, int y) {
        return b.baseAddress()[b.bytesPerRow() * y + 4 * x];
    };
    struct Row {
        bool sideways, mirrored;
        int width, height;
        // Blue at (0, 0), (1, 0) and the far corner.
        uint8_t topLeft, next, farCorner;
    };
    // Mirroring an upright frame puts (2, 0) = 20 top-left and (0, 1) = 1 in the far corner;
    // turned and mirrored, the turned frame's columns are exchanged, so (0, 0) = 0 comes top-left
    // and (2, 1) = 21 lands in the far corner of the 2 × 3 result.
    const Row rows[] = {
        // Upright: as taken; mirrored: left and right exchanged.
        {false, false, 3, 2, 0, 10, 21},
        {false, true, 3, 2, 20, 10, 1},
        // Clockwise: the bottom-left source pixel lands top-left, the top-left one top-right.
        {true, false, 2, 3, 1, 0, 20},
        {true, true, 2, 3, 0, 1, 21},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.sideways) + "/" + std::to_string(row.mirrored));
        // After the pixels: 12 bytes per row, width 3, height 2.
        const PixelBuffer frame =
            V4L2CameraCapture::oriented(landscape.data(), 12, 3, 2, row.sideways, row.mirrored);
        ASSERT_EQ(frame.width(), row.width);
        ASSERT_EQ(frame.height(), row.height);
        EXPECT_EQ(blueAt(frame, 0, 0), row.topLeft);
        EXPECT_EQ(blueAt(frame, 1, 0), row.next);
        EXPECT_EQ(blueAt(frame, row.width - 1, row.height - 1), row.farCorner);
    }
}

// A V4L2 camera through a fake device (dark left half, bright right half, 8 × 4): what the
// source delivers and draws, and what it asks of the camera's controls.
class V4L2CaptureTest : public test::RecorderTest {
  protected:
    // One fake node offering a single 8 × 4 size; both sides point at it, so the front row below
    // streams the same picture mirrored.
    void SetUp() override {
        RecorderTest::SetUp();
        camera_ = std::make_shared<korvane::test::FakeV4L2Device>(
            "/dev/video7", std::vector<std::pair<int, int>>{{8, 4}});
        settings_.backDevice = "/dev/video7";
        settings_.frontDevice = "/dev/video7";
    }
    // Focal lengths 20 and principal point (8, 4) at the given size; calibrated at twice the
    // delivered size they are scaled to 10, 10 and (4, 2).
    void calibrate(int width, int height) {
        settings_.calibrationFile = home_.root() / "calibration.json";
        test::writeFile(settings_.calibrationFile,
                        "{\"width\": " + std::to_string(width) +
                            ", \"height\": " + std::to_string(height) +
                            ", \"intrinsic\": [20, 0, 0, 0, 20, 0, 8, 4, 1]}");
    }
    // Hands the fake device to make; on failure the test records the message and gets null.
    std::shared_ptr<V4L2CameraCapture> make(CameraSide side,
                                            std::shared_ptr<PreviewRenderer> renderer = nullptr) {
        auto made = V4L2CameraCapture::make(side, settings_, std::move(renderer), camera_);
        EXPECT_TRUE(made.ok()) << made.error().message;
        return made ? *made : nullptr;
    }
    // A recorder's environment whose every camera is the fake one, granted, as the back side.
    RecorderEnvironment onTheFakeCamera() {
        RecorderEnvironment environment;
        // Every camera type counts as granted.
        environment.authorization = [](CameraType) { return CameraAuthorization::authorized; };
        // Whatever type is asked for, it builds a back-side capture that draws into the given
        // view; it reads camera_ and settings_ through this when called, so a test that replaces
        // them first is served the new ones.
        environment.makeSource = [this](CameraType, std::weak_ptr<PreviewView> view)
            -> platform::Result<std::shared_ptr<CameraDataCapturer>> {
            auto made =
                V4L2CameraCapture::make(CameraSide::back, settings_,
                                        std::make_shared<AVRenderer>(std::move(view)), camera_);
            // A failed make becomes the source's failure with the same error.
            if (!made) return platform::fail(made.error());
            return std::shared_ptr<CameraDataCapturer>(*made);
        };
        return environment;
    }
    // Polls until `done` holds, for at most ten seconds.
    template <class Done>
    static bool eventually(Done done) {
        // Checks every millisecond; false once ten seconds on the steady clock have passed.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Replaced before anything reads it by the tests that need a 128 × 96 camera.
    std::shared_ptr<korvane::test::FakeV4L2Device> camera_;
    CaptureSettings settings_;
};

TEST_F(V4L2CaptureTest, AnUprightCameraDeliversItsPictureAsTakenAndASidewaysOneTurned) {
    const auto bright = [](const PixelBuffer& frame, int x, int y) {
        // Byte 1 of each 4-byte pixel; above 128 counts as the bright half.
        return frame.baseAddress()[frame.bytesPerRow() * y + 4 * x + 1] > 128;  // green
    };
    struct Row {
        CameraSide side;
        bool sideways;
        int width, height;  // delivered, and calibrated at twice that
        std::pair<int, int> brightPixel, darkPixel;
    };
    // The bright right half stays right upright, at (7, 0); mirrored it moves left, to (0, 0);
    // turned clockwise it goes to the bottom of the 4 × 8 frame, at (0, 7).
    const Row rows[] = {
        {CameraSide::back, false, 8, 4, {7, 0}, {0, 3}},   // as taken
        {CameraSide::front, false, 8, 4, {0, 0}, {7, 3}},  // mirrored
        {CameraSide::back, true, 4, 8, {0, 7}, {3, 0}},    // the right half turned to the bottom
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.sideways) + "/" + std::to_string(row.width));
        // Orientation and calibration are taken when the capture is made, so each row sets both
        // before make.
        settings_.sensorMountedSideways = row.sideways;
        calibrate(row.width * 2, row.height * 2);
        auto capture = make(row.side);
        ASSERT_TRUE(capture);
        // A calibration with the delivered aspect leaves nothing blocking the recording.
        EXPECT_EQ(capture->recordingBlocker(), std::nullopt);
        auto frames = std::make_shared<test::FrameCollector>();
        // The collector is the delegate that receives every delivered frame.
        capture->setDelegate(frames);
        capture->startCapture();
        // Two frames from the fake; the wait below holds the collector's mutex while counting, as
        // delivery runs on another thread.
        camera_->deliver(2);
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(frames->mutex);
            return frames->frames.size() == 2;
        }));
        // Stopped before reading: the collector keeps its own copies of the frames.
        capture->stopCapture();
        // Only the first frame's pixels and intrinsics are checked.
        const test::DeliveredFrame frame = frames->frames.front();
        ASSERT_EQ(frame.rgb.width(), row.width);
        ASSERT_EQ(frame.rgb.height(), row.height);
        EXPECT_TRUE(bright(frame.rgb, row.brightPixel.first, row.brightPixel.second));
        EXPECT_FALSE(bright(frame.rgb, row.darkPixel.first, row.darkPixel.second));
        // The calibration's intrinsics at half its size.
        EXPECT_FLOAT_EQ(frame.intrinsic[0][0], 10);
        EXPECT_FLOAT_EQ(frame.intrinsic[2][0], 4);
        EXPECT_FLOAT_EQ(frame.intrinsic[2][1], 2);
        // rgbSize reports the oriented size, 4 × 8 for the sideways camera.
        EXPECT_EQ(capture->rgbSize(),
                  (FrameSize{static_cast<double>(row.width), static_cast<double>(row.height)}));
    }
}

TEST_F(V4L2CaptureTest, WithoutAUsableCalibrationThePreviewRunsButNoFrameIsDelivered) {
    struct Row {
        std::string calibration;  // "": no file
        std::string reason;       // what recordingBlocker names
    };
    // Each row's reason must appear in the text recordingBlocker returns.
    const Row rows[] = {
        {"", "no calibration file"},
        // Portrait intrinsics for the camera's landscape pictures: not scaled into nonsense.
        {"portrait", "another aspect"},
        {"broken", "no colour calibration"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.calibration);
        settings_.calibrationFile.clear();
        // Calibrated at 4 × 8 for a camera that delivers 8 × 4.
        if (row.calibration == "portrait") calibrate(4, 8);
        if (row.calibration == "broken") {
            settings_.calibrationFile = home_.root() / "broken.json";
            // Valid JSON with none of the fields.
            test::writeFile(settings_.calibrationFile, "{}");
        }
        auto view = PreviewView::make(16, 8);
        // The renderer draws into a 16 × 8 preview view, whose drawn frames show the preview
        // running.
        auto capture = make(CameraSide::back, std::make_shared<AVRenderer>(view));
        ASSERT_TRUE(capture);
        // The capture is still made; only recording is blocked.
        ASSERT_TRUE(capture->recordingBlocker());
        EXPECT_NE(capture->recordingBlocker()->find(row.reason), std::string::npos)
            << *capture->recordingBlocker();
        auto frames = std::make_shared<test::FrameCollector>();
        capture->setDelegate(frames);
        capture->startCapture();
        camera_->deliver(3);
        // The preview draws at least one of the three frames even though the delegate gets none.
        ASSERT_TRUE(eventually([&] { return view->drawnFrames() >= 1; }));
        capture->stopCapture();
        // The lock keeps the delivery thread from touching frames while it is read.
        std::lock_guard lock(frames->mutex);
        EXPECT_TRUE(frames->frames.empty());
        // Without a usable calibration there are no camera parameters to report.
        EXPECT_EQ(capture->cameraParameters(), std::nullopt);
    }
}

TEST_F(V4L2CaptureTest, RecordingLocksTheCameraAndStoppingGivesItBack) {
    // The automatic exposure control starts in aperture priority and offers it and manual; that
    // starting mode is what stopCapture has to put back.
    camera_->addControl(V4L2_CID_EXPOSURE_AUTO,
                        {V4L2_EXPOSURE_APERTURE_PRIORITY,
                         0,
                         3,
                         {V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY}});
    camera_->addControl(V4L2_CID_EXPOSURE_ABSOLUTE, {250, 3, 2047, {}});
    camera_->addControl(V4L2_CID_AUTO_WHITE_BALANCE, {1, 0, 1, {}});
    camera_->addControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, {4600, 2800, 6500, {}});
    // The values the camera reached on its own; locking must keep 157 and 5200, not the 250 and
    // 4600 the controls were added with.
    camera_->setChosen(V4L2_CID_EXPOSURE_ABSOLUTE, 157);
    camera_->setChosen(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5200);
    // 16 × 8 is twice the fake's 8 × 4, the same aspect.
    calibrate(16, 8);
    auto capture = make(CameraSide::back);
    ASSERT_TRUE(capture);
    capture->startCapture();
    // What the recorder asks: automatic modes for the preview, locked ones while recording.
    capture->setExposureMode(CameraExposureMode::automatic(1, 100));
    capture->setWhiteBalanceMode(CameraWhiteBalanceMode::automatic);
    capture->setFocusMode(CameraFocusMode::automatic);  // no focus control: skipped
    capture->setExposureMode(CameraExposureMode::locked());
    capture->setWhiteBalanceMode(CameraWhiteBalanceMode::locked);
    capture->setFocusMode(CameraFocusMode::locked);
    // Locking switched exposure to manual and automatic white balance off, keeping the chosen
    // values.
    EXPECT_EQ(camera_->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(camera_->control(V4L2_CID_EXPOSURE_ABSOLUTE), 157);
    EXPECT_EQ(camera_->control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(camera_->control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5200);
    // A custom exposure has no counterpart on V4L2: nothing changes.
    const auto writes = camera_->writes().size();
    capture->setExposureMode(CameraExposureMode::custom(1, 60, 200));
    EXPECT_EQ(camera_->writes().size(), writes);
    // The custom mode is still what exposureMode reports, though nothing was written.
    EXPECT_EQ(capture->exposureMode(), CameraExposureMode::custom(1, 60, 200));

    capture->stopCapture();
    // Stopping puts both automatic modes back and closes every node the capture opened.
    EXPECT_EQ(camera_->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
    EXPECT_EQ(camera_->control(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    EXPECT_EQ(camera_->openNodes(), 0);
}

TEST_F(V4L2CaptureTest, AnUprightWebcamRecordsAnUprightLandscapeSequence) {
    // A 128 × 96 picture with a calibration at twice that size.
    camera_ = std::make_shared<korvane::test::FakeV4L2Device>(
        "/dev/video7", std::vector<std::pair<int, int>>{{128, 96}});
    calibrate(256, 192);
    // The recorder gets its source from the fake through this environment.
    RecorderEnvironment environment = onTheFakeCamera();
    auto recording = QV7ScanRecording::make(false);
    // The recording's first sequence, which the recorder fills.
    auto sequence = std::dynamic_pointer_cast<QV7Sequence>(recording->sequences()[0]);
    ScanRecorder recorder(std::make_shared<ScanRecorder::Impl>(sequence, 170, environment));
    auto view = PreviewView::make(16, 12);
    recorder.setPreviewView(view);
    std::optional<std::optional<QV7RecordInitError>> prepared;
    // The completion has run by the time prepareForRecord returns: the checks read prepared right
    // after the call.
    recorder.prepareForRecord(QV7RecorderSettings(CameraType::rgbBack), nullptr, nullptr,
                              [&](auto error) { prepared = error; });
    ASSERT_TRUE(prepared.has_value());
    ASSERT_EQ(*prepared, std::nullopt);
    recorder.startRecord();
    camera_->deliver(7);  // every third is stored: 3
    // Waits until the fake has no frame left to hand out before stopping.
    ASSERT_TRUE(eventually([&] { return camera_->pending() == 0; }));
    // Shared with the completion, which may come after the wait gave up; the wait goes on
    // while the recorder computes (finishing the movie writes nothing for stretches).
    auto stopped = std::make_shared<std::promise<std::optional<QV7RecordError>>>();
    recorder.stopRecord(
        [stopped](std::shared_ptr<ScanSequence>, std::optional<QV7RecordError> error) {
            stopped->set_value(error);
        });
    auto outcome = stopped->get_future();
    ASSERT_TRUE(korvane::test::waitWhileWorking([&] {
        return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << "the stop stopped working and never completed";
    // The stop completes without an error.
    EXPECT_EQ(outcome.get(), std::nullopt);

    // (How many frames made it into the movie is the colour storer's matter: a frame still
    // queued when the recording stops is left out.)
    const std::string movie = test::run(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
        test::quoted(sequence->rgb()));
    // The movie has the camera's landscape size, not a turned one.
    EXPECT_EQ(movie, "128,96\n");
    const std::string jpeg = test::readFile(sequence->firstFrame());
    // The sequence's first frame is a JPEG, decoded here to 3 bytes per pixel.
    const auto first =
        platform::image::decodePicture(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(),
                                       platform::image::PictureChannels::rgb);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->width, 128);
    ASSERT_EQ(first->height, 96);
    // Green of pixel (x, y), byte 1 of its three.
    const auto green = [&](int x, int y) { return first->pixels[(y * 128 + x) * 3 + 1]; };
    EXPECT_LT(green(8, 48), 64);     // the dark left half on the left
    EXPECT_GT(green(120, 48), 192);  // the bright right half on the right
}

TEST_F(V4L2CaptureTest, TheNodeThatStreamsIsAskedForThirtyFramesAfterItsFormat) {
    calibrate(16, 8);
    auto capture = make(CameraSide::back);
    ASSERT_TRUE(capture);
    // Starting the capture opens the node, sets its format and rate and starts streaming.
    capture->startCapture();
    ASSERT_TRUE(camera_->streaming());
    // Setting the format puts the camera back to its own rate: the rate holds only when it is
    // asked for afterwards, on the node that streams.
    EXPECT_EQ(camera_->frameInterval(), (std::pair<uint32_t, uint32_t>{1, 30}));
    // Each recorded call is a pair of the file descriptor and the ioctl request.
    const auto calls = camera_->calls();
    // The first STREAMON call names the streaming node by its descriptor.
    const auto streamOn = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
        return call.second == VIDIOC_STREAMON;
    });
    ASSERT_NE(streamOn, calls.end());
    std::vector<unsigned long> onTheStreamingNode;
    // Keeps the format, rate and stream-on requests made on that node, in the order made.
    for (const auto& [fd, request] : calls) {
        if (fd != streamOn->first) continue;
        if (request != VIDIOC_S_FMT && request != VIDIOC_S_PARM && request != VIDIOC_STREAMON)
            continue;
        // One entry for a run of tries of the same request (a format is tried until one fits).
        if (onTheStreamingNode.empty() || onTheStreamingNode.back() != request)
            onTheStreamingNode.push_back(request);
    }
    // So the rate is set after the last format try and before streaming starts.
    EXPECT_EQ(onTheStreamingNode,
              (std::vector<unsigned long>{VIDIOC_S_FMT, VIDIOC_S_PARM, VIDIOC_STREAMON}));
    capture->stopCapture();
}

// The recorder on a camera that is pulled out: it stops as a stop would and says so with the
// state, whether it was recording (what was stored is kept) or only showing the preview.
TEST_F(V4L2CaptureTest, AnUnpluggedCameraStopsTheRecorderWhichKeepsWhatItStored) {
    // Once while recording and once with only the preview running.
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording ? "recording" : "preview only");
        // A fresh fake each round, as the first round leaves its camera unplugged; the environment
        // reads camera_ when it makes the source.
        camera_ = std::make_shared<korvane::test::FakeV4L2Device>(
            "/dev/video7", std::vector<std::pair<int, int>>{{128, 96}});
        calibrate(256, 192);
        auto made = QV7ScanRecording::make(false);
        auto sequence = std::dynamic_pointer_cast<QV7Sequence>(made->sequences()[0]);
        ScanRecorder recorder(
            std::make_shared<ScanRecorder::Impl>(sequence, 170, onTheFakeCamera()));
        auto view = PreviewView::make(16, 12);
        recorder.setPreviewView(view);
        // Collects the record states the recorder reports to its delegate.
        auto states = std::make_shared<test::StateLog>();
        recorder.setDelegate(states);
        // The waits below give up only once none of this moves: the preview, the camera's
        // calls and open nodes, the bytes the sequence holds.
        const auto work = [&] {
            return std::tuple(view->drawnFrames(), camera_->callCount(), camera_->openNodes(),
                              korvane::test::bytesBelow(sequence->baseURL()));
        };
        const auto advancing = [&](auto done) {
            return korvane::test::waitWhileAdvancing(done, work);
        };
        std::optional<std::optional<QV7RecordInitError>> prepared;
        recorder.prepareForRecord(QV7RecorderSettings(CameraType::rgbBack), nullptr, nullptr,
                                  [&](auto error) { prepared = error; });
        ASSERT_TRUE(prepared.has_value());
        ASSERT_EQ(*prepared, std::nullopt);
        // Without startRecord only the preview runs and nothing is stored.
        if (recording) recorder.startRecord();
        camera_->deliver(7);  // while recording every third is stored: 3
        // Waits until all seven frames were drawn before the camera goes.
        ASSERT_TRUE(advancing([&] { return view->drawnFrames() >= 7; }));
        // Takes what was logged so far, so the check after the unplug sees only what followed it.
        states->taken();

        // The call count before the unplug; at most 20 more calls may follow it, so the capture
        // stops reading the gone camera instead of trying again and again.
        const size_t before = camera_->callCount();
        camera_->unplug();
        // The host learns of the gone camera through its delegate, without calling anything.
        ASSERT_TRUE(advancing([&] {
            std::lock_guard lock(states->mutex);
            return !states->states.empty();
        })) << "the host was not told that the camera is gone";
        // The unplug is reported as a single finished state, as a stop would be.
        EXPECT_EQ(states->taken(), std::vector<RecordState>{RecordState::finished});
        EXPECT_EQ(recorder.state(), RecordState::finished);
        // The capture let the camera go, and the reading ended at once.
        ASSERT_TRUE(advancing([&] { return camera_->openNodes() == 0; }));
        EXPECT_LE(camera_->callCount() - before, 20u);

        // The host's stop answers with what the recording holds.
        std::promise<std::pair<std::shared_ptr<ScanSequence>, std::optional<QV7RecordError>>>
            stopped;
        recorder.stopRecord(
            [&](std::shared_ptr<ScanSequence> stored, std::optional<QV7RecordError> error) {
                stopped.set_value({std::move(stored), error});
            });
        auto outcome = stopped.get_future();
        ASSERT_TRUE(advancing([&] {
            return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        const auto [stored, error] = outcome.get();
        std::vector<std::string> files;
        // The names in the sequence folder, sorted so they compare with the expected list.
        for (const auto& entry : fs::directory_iterator(sequence->baseURL()))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        if (recording) {
            // The recording ended by the unplug is still returned, with no error.
            EXPECT_EQ(stored, sequence);
            EXPECT_EQ(error, std::nullopt);
            EXPECT_EQ(files, test::sequenceFolderFiles(false));
            // Three timestamp lines for the three stored frames, and the movie holds as many
            // packets.
            const std::string lines = test::readFile(sequence->timestamps());
            const auto stamps = std::count(lines.begin(), lines.end(), '\n');
            EXPECT_EQ(stamps, 3);
            EXPECT_EQ(test::run("ffprobe -v error -select_streams v:0 -count_packets "
                                "-show_entries stream=nb_read_packets -of csv=p=0 " +
                                test::quoted(sequence->rgb())),
                      std::to_string(stamps) + "\n");
        } else {
            // Without a recording nothing is returned, the error is rgbRecordError and the folder
            // stays empty.
            EXPECT_EQ(stored, nullptr);
            EXPECT_EQ(error, QV7RecordError::rgbRecordError);
            EXPECT_TRUE(files.empty()) << files.front();
        }

        // While the camera is missing, preparing again says the camera cannot be set up.
        prepared.reset();
        recorder.prepareForRecord(QV7RecorderSettings(CameraType::rgbBack), nullptr, nullptr,
                                  [&](auto error) { prepared = error; });
        // While unplugged the new source cannot be made, which preparing reports as
        // cameraSetupError.
        EXPECT_EQ(prepared, std::optional(std::optional(QV7RecordInitError::cameraSetupError)));
    }
}

// Lets the last owner of the capture go inside its delivery.
class LettingGo final : public CameraDataCapturerDelegate {
  public:
    // Counts the frame and drops the only owning pointer from within the capture's own delivery.
    void didCapture(const PixelBuffer&, const PixelBuffer&, const Attachments&) override {
        ++frames;
        capture.reset();
    }
    std::shared_ptr<V4L2CameraCapture> capture;
    // Atomic, as it is written on the delivery thread and read on the test thread.
    std::atomic<int> frames{0};
};

TEST_F(V4L2CaptureTest, TheCaptureMayBeLetGoInsideItsOwnDelivery) {
    calibrate(16, 8);
    auto letGo = std::make_shared<LettingGo>();
    letGo->capture = make(CameraSide::back);
    ASSERT_TRUE(letGo->capture);
    letGo->capture->setDelegate(letGo);
    // Watches the capture without owning it, to see when it is destroyed.
    std::weak_ptr<V4L2CameraCapture> watched = letGo->capture;
    letGo->capture->startCapture();
    camera_->deliver(3);
    // The capture must be destroyed and its node closed once the delegate let go.
    ASSERT_TRUE(eventually([&] { return watched.expired() && camera_->openNodes() == 0; }));
    // Three frames were sent but only the first was delivered: none arrives after the last owner
    // let go.
    EXPECT_EQ(letGo->frames, 1);
}

// The recorder on a V4L2 camera without a calibration: the preview runs, the preparation says
// the camera cannot record.
TEST_F(V4L2CaptureTest, TheRecorderReportsAMissingCalibrationAndKeepsThePreview) {
    // No calibration written yet, so the source is made but recording is blocked.
    RecorderEnvironment environment = onTheFakeCamera();
    auto recording = QV7ScanRecording::make(false);
    ScanRecorder recorder(
        std::make_shared<ScanRecorder::Impl>(recording->sequences()[0], 170, environment));
    auto view = PreviewView::make(16, 8);
    recorder.setPreviewView(view);
    std::optional<std::optional<QV7RecordInitError>> prepared;
    recorder.prepareForRecord(QV7RecorderSettings(CameraType::rgbBack), nullptr, nullptr,
                              [&](auto error) { prepared = error; });
    // Preparing reports cameraSetupError, yet the preview draws the frames that follow.
    EXPECT_EQ(prepared, std::optional(std::optional(QV7RecordInitError::cameraSetupError)));
    camera_->deliver(2);
    EXPECT_TRUE(eventually([&] { return view->drawnFrames() >= 2; }));

    // With a calibration the same camera prepares without an error.
    calibrate(16, 8);
    prepared.reset();
    // settings_ is read when the source is made, so this preparation sees the calibration just
    // written.
    recorder.prepareForRecord(QV7RecorderSettings(CameraType::rgbBack), nullptr, nullptr,
                              [&](auto error) { prepared = error; });
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(*prepared, std::nullopt);
}

class CameraSetupTest : public test::RecorderTest {};

TEST_F(CameraSetupTest, AMissingOrUnusableDeviceIsASetUpErrorNotAStop) {
    CaptureSettings settings;
    // The V4L2 path itself, with no fake device passed to make.
    settings.source = CaptureSettings::Source::v4l2;
    // A node inside the temporary folder, which does not exist.
    settings.backDevice = home_.root() / "video9";  // no such node
    settings.frontDevice = "/dev/null";             // not a capture device
    auto missing = V4L2CameraCapture::make(CameraSide::back, settings, nullptr);
    ASSERT_FALSE(missing.ok());
    // The error message names the failure to open.
    EXPECT_NE(missing.error().message.find("cannot open"), std::string::npos)
        << missing.error().message;
    // /dev/null opens but answers as no capture device; the error names the node.
    auto notACamera = V4L2CameraCapture::make(CameraSide::front, settings, nullptr);
    ASSERT_FALSE(notACamera.ok());
    // libv4l2 itself refuses a node that answers no capability query.
    EXPECT_NE(notACamera.error().message.find("/dev/null"), std::string::npos)
        << notACamera.error().message;

    auto recording = QV7ScanRecording::make(false);
    // The environment built from these settings, whose source cannot be made for either side.
    ScanRecorder recorder(std::make_shared<ScanRecorder::Impl>(
        recording->sequences()[0], 170, RecorderEnvironment::fromSettings(settings)));
    // Both back and front are listed for a body sequence even though neither device opens; a head
    // sequence gets none.
    EXPECT_EQ(recorder.availableCameras(ScanSequenceType::body()),
              (std::vector{CameraType::rgbBack, CameraType::rgbFront}));
    EXPECT_TRUE(recorder.availableCameras(ScanSequenceType::head()).empty());
    auto view = PreviewView::make(90, 160);
    recorder.setPreviewView(view);
    for (CameraType type : {CameraType::rgbBack, CameraType::rgbFront}) {
        std::optional<std::optional<QV7RecordInitError>> prepared;
        recorder.prepareForRecord(QV7RecorderSettings(type), nullptr, nullptr,
                                  [&](auto error) { prepared = error; });
        // For each side the failed make is reported as cameraSetupError, not as a stop.
        EXPECT_EQ(prepared, std::optional(std::optional(QV7RecordInitError::cameraSetupError)));
    }
}

TEST_F(CameraSetupTest, ADeviceNodeClosedToTheUserIsRestricted) {
    // Root opens a node whatever its permissions, so the check below would not hold.
    if (geteuid() == 0) GTEST_SKIP() << "the superuser opens every node";
    const fs::path node = home_.root() / "video3";
    test::writeFile(node, "");
    // A node that exists but grants no access is restricted.
    fs::permissions(node, fs::perms::none);
    CaptureSettings settings;
    settings.backDevice = node;
    auto environment = RecorderEnvironment::fromSettings(settings);
    EXPECT_EQ(environment.authorization(CameraType::rgbBack), CameraAuthorization::restricted);
    // A node that does not exist is not refused here; its failure comes when the source is made,
    // as in the previous test.
    settings.backDevice = home_.root() / "absent";
    EXPECT_EQ(RecorderEnvironment::fromSettings(settings).authorization(CameraType::rgbBack),
              CameraAuthorization::authorized);
}

}  // namespace
}  // namespace qv7
