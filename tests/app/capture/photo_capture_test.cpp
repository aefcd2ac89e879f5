// ctest-label: capture
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "app/capture/capture_devices.h"
#include "app/capture/photo_capture.h"
#include "app/core/settings.h"
#include "platform/capture/authorization.h"
#include "platform/capture/scripted_source.h"
#include "platform/capture/system_sound.h"
#include "platform/dispatch/main_loop.h"
#include "tests/support/temp_home.h"

namespace korvane {
namespace {

namespace capture = platform::capture;
using test::pumpMainUntil;

// The back camera: wide angle, no depth, intrinsics known. The front camera: TrueDepth.
const char* kBackProfile = R"({
  "id": "scripted-back", "source": "scripted", "position": "back", "type": "builtInWideAngleCamera",
  "intrinsicMatrix": [[1448.5, 0, 0], [0, 1448.5, 0], [960.25, 540, 1]]
})";
// These values come back verbatim, as formatted strings, in the front photo's parameters, so
// changing them means changing the expectations in the TrueDepth test.
const char* kFrontProfile = R"({
  "id": "scripted-front", "source": "scripted", "position": "front", "type": "builtInTrueDepthCamera",
  "intrinsicMatrix": [[600, 0, 0], [0, 600, 0], [240, 320, 1]],
  "depthCalibration": {
    "intrinsicMatrix": [[2.5, 0, 0], [0, 2.5, 0], [1.5, 1.25, 1]],
    "extrinsicMatrix": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0.00001, -0.5, 0]],
    "pixelSize": 0.0028, "referenceDimensions": [640, 480], "lensDistortionCenter": [319.5, 239.75],
    "lensDistortionLookupTable": [0.5, 1], "inverseLensDistortionLookupTable": []
  }
})";

// Stands in for the view that hosts the preview: it starts at 390 × 844, records every layer
// attached, and keeps at most one bounds observer, each call to observeBounds replacing the last.
class PreviewView : public PreviewHost {
  public:
    platform::Rect bounds() const override {
        std::lock_guard lock(mutex_);
        return bounds_;
    }
    void addPreviewLayer(std::shared_ptr<capture::VideoPreviewLayer> layer) override {
        std::lock_guard lock(mutex_);
        layers_.push_back(std::move(layer));
    }
    platform::Cancellable observeBounds(std::function<void(platform::Rect)> changed) override {
        std::lock_guard lock(mutex_);
        observer_ = std::move(changed);
        // The cancellable captures this, so the view must outlive it; cancelling only clears the
        // observer under the same mutex.
        return platform::Cancellable([this] {
            std::lock_guard lock(mutex_);
            observer_ = nullptr;
        });
    }
    // The observer is copied under the lock and called after it is released, because the callback
    // may call bounds(), which takes the same non-recursive mutex and would deadlock.
    void resize(platform::Rect bounds) {
        std::function<void(platform::Rect)> observer;
        {
            std::lock_guard lock(mutex_);
            bounds_ = bounds;
            observer = observer_;
        }
        if (observer) observer(bounds);
    }
    size_t layerCount() const {
        std::lock_guard lock(mutex_);
        return layers_.size();
    }

  private:
    // Mutable so the const bounds() and layerCount() can lock it; the camera reaches the view from
    // its own queues while the test thread resizes it.
    mutable std::mutex mutex_;
    platform::Rect bounds_{0, 0, 390, 844};
    std::vector<std::shared_ptr<capture::VideoPreviewLayer>> layers_;
    std::function<void(platform::Rect)> observer_;
};

// Collects the answers of armed captures.
class Answers {
  public:
    // Each returned completion appends its answer, a photo or nullopt, under the lock and wakes
    // waiters; it captures this, so the Answers must outlive every armed capture.
    PhotoCapture::Completion completion() {
        return [this](std::optional<PhotoWithParams> photo) {
            std::lock_guard lock(mutex_);
            answers_.push_back(std::move(photo));
            changed_.notify_all();
        };
    }
    // Waits at most five seconds and returns false on timeout, so a capture that never answers
    // fails the test instead of hanging it.
    bool waitForCount(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return answers_.size() >= count; });
    }
    // Returns a copy of the answer; an index not yet answered throws std::out_of_range from
    // vector::at.
    std::optional<PhotoWithParams> at(size_t index) {
        std::lock_guard lock(mutex_);
        return answers_.at(index);
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return answers_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<PhotoWithParams>> answers_;
};

class PhotoCaptureTest : public ::testing::Test {
  protected:
    // Authorization and the registry are process-wide, so both are reset before the two scripted
    // cameras are registered; the sound player counts only shutter sounds.
    void SetUp() override {
        capture::resetAuthorizationStatus();
        capture::DeviceRegistry::shared().removeAll();
        back = addDevice(kBackProfile);
        front = addDevice(kFrontProfile);
        capture::setSystemSoundPlayer([this](int id) {
            if (id == capture::kShutterSoundID) ++shutterSounds;
        });
    }
    // The sound player is cleared first because its lambda captures this, which is destroyed after
    // TearDown.
    void TearDown() override {
        capture::setSystemSoundPlayer(nullptr);
        capture::DeviceRegistry::shared().removeAll();
        capture::resetAuthorizationStatus();
    }

    // Parses the profile, wraps a scripted source running the given script in a device and
    // registers it; the source is returned so the test can push frames and read the applied
    // settings.
    std::shared_ptr<capture::ScriptedSource> addDevice(
        const char* profileJson, capture::ScriptedSource::Script script = {}) {
        auto profile = capture::deviceProfileFromJson(nlohmann::json::parse(profileJson));
        EXPECT_TRUE(profile.ok());
        auto source = std::make_shared<capture::ScriptedSource>(script);
        capture::DeviceRegistry::shared().add(
            std::make_shared<capture::CaptureDevice>(*profile, source));
        return source;
    }

    // Starts the camera and waits until it runs.
    void startCamera() {
        std::atomic<bool> started{false};
        camera->start(view, [&] { started = true; });
        ASSERT_TRUE(pumpMainUntil([&] { return started.load(); }));
    }
    void drainSessionQueue() {
        // Each sync returns once the blocks queued before it have run; repeating it lets blocks
        // that earlier blocks queued run too before the test checks state.
        for (int i = 0; i < 3; ++i) camera->sessionQueue()->sync([] {});
    }
    void flipCamera() {
        std::atomic<bool> flipped{false};
        camera->flip([&] { flipped = true; });
        ASSERT_TRUE(pumpMainUntil([&] { return flipped.load(); }));
    }

    // A landscape frame of 8 × 4 with a red top-left corner, as a sensor delivers it.
    static capture::Frame landscapeFrame() {
        capture::Frame frame;
        frame.image = capture::ScriptedSource::solidFrame(8, 4, {0, 128, 0, 255}, {0, 0, 255, 255});
        frame.presentationTime = {1, 30};
        return frame;
    }
    static capture::Frame frameWithDepth() {
        capture::Frame frame = landscapeFrame();
        // The depth map is 4 × 2, half the 8 × 4 frame in each dimension.
        frame.depth = capture::ScriptedSource::flatDepth(4, 2, 0.8f);
        return frame;
    }

    // Counts the answers before arming, so the answer returned belongs to this capture even when
    // earlier tests left answers; it can be nullopt when the shot fails.
    std::optional<PhotoWithParams> takePhoto(capture::ScriptedSource& source,
                                             capture::Frame frame) {
        const size_t before = answers.count();
        // A frame that comes while the previous one is still handled is discarded as late.
        camera->dataOutputQueue()->sync([] {});
        camera->capture(answers.completion());
        EXPECT_TRUE(source.push(std::move(frame)));
        EXPECT_TRUE(answers.waitForCount(before + 1));
        return answers.at(before);
    }

    test::TempHome home;
    std::shared_ptr<capture::ScriptedSource> back;
    std::shared_ptr<capture::ScriptedSource> front;
    // Made when the fixture is constructed, before SetUp registers any device, so the camera is
    // chosen only at start.
    std::shared_ptr<PhotoCapture> camera = PhotoCapture::make();
    std::shared_ptr<PreviewView> view = std::make_shared<PreviewView>();
    Answers answers;
    // Atomic because the sound player is called from the camera's queues while the test thread
    // reads it.
    std::atomic<int> shutterSounds{0};
};

// Index of the red marker pixel in the photo: (x, y) of the RGBA image.
std::pair<int, int> markerPosition(const platform::image::Image& image) {
    const auto& pixels = image.pixels();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * image.width() + x) * 4;
            if (p[0] == 255 && p[1] == 0) return {x, y};
        }
    }
    return {-1, -1};
}

TEST_F(PhotoCaptureTest, FirstStartConfiguresTheBackCameraAndAttachesOnePreview) {
    startCamera();
    EXPECT_TRUE(camera->isCaptureSessionSetuped());
    EXPECT_TRUE(camera->session()->isRunning());
    EXPECT_EQ(camera->session()->sessionPreset(), capture::SessionPreset::photo);
    ASSERT_TRUE(camera->deviceInput());
    EXPECT_EQ(camera->deviceInput()->device()->uniqueID(), "scripted-back");
    EXPECT_EQ(camera->defaultCameraType(), CameraParameters::CameraType::rgbBack);
    // The layer is attached asynchronously on the main queue, so the test pumps until it appears;
    // its frame then equals the host's starting bounds.
    ASSERT_TRUE(pumpMainUntil([&] { return view->layerCount() == 1; }));
    auto layer = camera->videoLayer();
    EXPECT_EQ(layer->videoGravity(), capture::VideoGravity::resizeAspectFill);
    EXPECT_EQ(layer->frame(), (platform::Rect{0, 0, 390, 844}));

    // The preview follows its host's bounds.
    view->resize({0, 0, 200, 300});
    EXPECT_EQ(layer->frame(), (platform::Rect{0, 0, 200, 300}));

    // A second start while running calls nothing and attaches nothing.
    std::atomic<bool> calledAgain{false};
    // Draining the session queue and then the main queue gives any second start time to call back
    // or attach, so the checks below are not passing by timing alone.
    camera->start(view, [&] { calledAgain = true; });
    drainSessionQueue();
    platform::dispatch::main().drain();
    EXPECT_FALSE(calledAgain);
    EXPECT_EQ(view->layerCount(), 1u);
}

TEST_F(PhotoCaptureTest, DeviceIsConfiguredForContinuousAutoModes) {
    startCamera();
    const auto settings = back->lastAppliedSettings();
    EXPECT_EQ(settings.whiteBalanceMode, capture::WhiteBalanceMode::continuousAutoWhiteBalance);
    EXPECT_EQ(settings.exposureMode, capture::ExposureMode::continuousAutoExposure);
    EXPECT_EQ(settings.focusMode, capture::FocusMode::continuousAutoFocus);
    // A MediaTime of {1, 100} is a hundredth of a second as the longest exposure.
    EXPECT_EQ(settings.activeMaxExposureDuration, (platform::MediaTime{1, 100}));
}

TEST_F(PhotoCaptureTest, ALockFailureLeavesTheDeviceUnconfiguredButUsable) {
    capture::DeviceRegistry::shared().removeAll();
    // With lockFails set the device's configuration lock cannot be taken, so no setting is
    // applied, yet photos are still delivered.
    back = addDevice(kBackProfile, {.lockFails = true});
    startCamera();
    EXPECT_EQ(back->lastAppliedSettings(), capture::DeviceSettings{});
    EXPECT_TRUE(takePhoto(*back, landscapeFrame()));
}

TEST_F(PhotoCaptureTest, DeniedAccessStopsTheSessionWithoutCompletionOrPreview) {
    // With video access denied the start callback never fires and no preview layer is added.
    capture::setAuthorizationStatus(capture::MediaType::video,
                                    capture::AuthorizationStatus::denied);
    std::atomic<bool> started{false};
    camera->start(view, [&] { started = true; });
    drainSessionQueue();
    platform::dispatch::main().drain();
    EXPECT_FALSE(started);
    EXPECT_FALSE(camera->session()->isRunning());
    EXPECT_FALSE(camera->isPreviewSetuped());
    EXPECT_EQ(view->layerCount(), 0u);
}

TEST_F(PhotoCaptureTest, BackPhotoIsPortraitUnmirroredWithParametersWithoutDepth) {
    startCamera();
    auto photo = takePhoto(*back, landscapeFrame());
    ASSERT_TRUE(photo);
    // The 8 × 4 landscape frame comes back as a 4 × 8 portrait photo at scale 1.
    EXPECT_EQ(photo->image.width(), 4);
    EXPECT_EQ(photo->image.height(), 8);
    EXPECT_EQ(photo->image.scale(), 1.0);
    // A clockwise quarter turn brings the sensor's top-left corner to the top right.
    EXPECT_EQ(markerPosition(photo->image), std::make_pair(3, 0));
    const auto& params = photo->params;
    EXPECT_EQ(params.cameraType, CameraParameters::CameraType::rgbBack);
    EXPECT_EQ(params.rgbIntrinsicMatrix,
              "simd_float3x3([[1448.5, 0.0, 0.0], [0.0, 1448.5, 0.0], [960.25, 540.0, 1.0]])");
    // The reference dimensions are the photo's own width and height, 4 by 8, written as integers.
    EXPECT_EQ(params.intrinsicMatrixReferenceDimensions, "(4, 8)");
    // A camera without depth calibration leaves every depth field as an empty string.
    for (const auto* empty : {&params.pixelSize, &params.intrinsicMatrix, &params.extrinsicMatrix,
                              &params.inverseLensDistortionLookupTable,
                              &params.lensDistortionCenter, &params.lensDistortionLookupTable}) {
        EXPECT_EQ(*empty, "");
    }
    EXPECT_EQ(shutterSounds, 1);
}

TEST_F(PhotoCaptureTest, FlipToTheTrueDepthCameraGivesMirroredPhotosWithCalibration) {
    startCamera();
    auto backPhoto = takePhoto(*back, landscapeFrame());
    auto backAgain = takePhoto(*back, landscapeFrame());
    ASSERT_TRUE(backPhoto && backAgain);
    // Equal parameters from two shots show they are made once per camera and reused.
    EXPECT_EQ(backPhoto->params, backAgain->params);  // cached per camera

    flipCamera();
    EXPECT_EQ(camera->deviceInput()->device()->uniqueID(), "scripted-front");
    EXPECT_EQ(camera->defaultCameraType(), CameraParameters::CameraType::rgbFront);
    // Flipping stops the back source and runs the front one; the front device's TrueDepth type
    // gives the trueDepth camera type in its photo parameters.
    EXPECT_FALSE(back->isRunning());
    EXPECT_TRUE(front->isRunning());

    auto photo = takePhoto(*front, frameWithDepth());
    ASSERT_TRUE(photo);
    EXPECT_EQ(markerPosition(photo->image), std::make_pair(0, 0));  // mirrored: a selfie view
    const auto& params = photo->params;
    EXPECT_EQ(params.cameraType, CameraParameters::CameraType::trueDepth);
    EXPECT_EQ(params.pixelSize, "0.0028");
    EXPECT_EQ(params.intrinsicMatrix,
              "simd_float3x3([[2.5, 0.0, 0.0], [0.0, 2.5, 0.0], [1.5, 1.25, 1.0]])");
    EXPECT_EQ(
        params.extrinsicMatrix,
        "simd_float4x3([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0], [1e-05, -0.5, 0.0]])");
    EXPECT_EQ(params.intrinsicMatrixReferenceDimensions, "(640.0, 480.0)");
    EXPECT_EQ(params.lensDistortionCenter, "(319.5, 239.75)");
    EXPECT_EQ(params.lensDistortionLookupTable, "[0.5, 1.0]");
    EXPECT_EQ(params.inverseLensDistortionLookupTable, "[]");
    // The front parameters differ from the back ones, so the cache did not serve the back camera's
    // values after the flip.
    EXPECT_NE(params, backPhoto->params);

    // Flipping back empties the cache: the back camera's parameters are made again.
    flipCamera();
    auto backAfter = takePhoto(*back, landscapeFrame());
    ASSERT_TRUE(backAfter);
    EXPECT_EQ(backAfter->params.cameraType, CameraParameters::CameraType::rgbBack);
}

TEST_F(PhotoCaptureTest, FrontCameraWithoutDepthGivesRgbFront) {
    // Replaces the TrueDepth front camera with a front profile that has no type, intrinsics or
    // calibration.
    capture::DeviceRegistry::shared().remove("scripted-front");
    auto plainFront =
        addDevice(R"({"id": "plain-front", "source": "scripted", "position": "front"})");
    startCamera();
    flipCamera();
    auto photo = takePhoto(*plainFront, landscapeFrame());
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->params.cameraType, CameraParameters::CameraType::rgbFront);
    EXPECT_EQ(photo->params.rgbIntrinsicMatrix,
              "");  // the profile has no intrinsics: none invented
}

// With no front camera the flip still calls back, so flipCamera's wait succeeds, and the back
// camera keeps taking photos.
TEST_F(PhotoCaptureTest, FlipWithoutACameraAtTheOtherSideKeepsTheCurrentOne) {
    capture::DeviceRegistry::shared().remove("scripted-front");
    startCamera();
    flipCamera();
    EXPECT_EQ(camera->deviceInput()->device()->uniqueID(), "scripted-back");
    EXPECT_TRUE(takePhoto(*back, landscapeFrame()));
}

// A desktop with one webcam facing the user: the capture starts on it although it asked for
// the back camera, and its photos are front photos, mirrored.
TEST_F(PhotoCaptureTest, AMachineWithOnlyAFrontCameraStartsOnIt) {
    capture::DeviceRegistry::shared().remove("scripted-back");
    startCamera();
    ASSERT_TRUE(camera->deviceInput());
    EXPECT_EQ(camera->deviceInput()->device()->uniqueID(), "scripted-front");
    auto photo = takePhoto(*front, frameWithDepth());
    ASSERT_TRUE(photo);
    EXPECT_EQ(markerPosition(photo->image), std::make_pair(0, 0));
}

// Two armings before one frame must give one answer and one shutter sound; the second push checks
// that nothing stayed armed.
TEST_F(PhotoCaptureTest, ArmingTwiceBeforeAFrameYieldsOnePhoto) {
    startCamera();
    camera->capture(answers.completion());
    camera->capture(answers.completion());
    ASSERT_TRUE(back->push(landscapeFrame()));
    ASSERT_TRUE(answers.waitForCount(1));
    camera->dataOutputQueue()->sync([] {});
    ASSERT_TRUE(back->push(landscapeFrame()));  // not armed any more: only a flag test
    camera->dataOutputQueue()->sync([] {});
    EXPECT_EQ(answers.count(), 1u);
    EXPECT_EQ(shutterSounds, 1);
}

TEST_F(PhotoCaptureTest, DroppedFramesAnswerNoPhotoAndTheNextArmingWorks) {
    startCamera();
    // Flips to the front camera first because the frames carry depth, which the depth-drop case
    // needs.
    flipCamera();
    auto droppedVideo = frameWithDepth();
    droppedVideo.videoDropped = true;
    droppedVideo.videoDroppedReason = capture::DroppedReason::lateData;
    EXPECT_FALSE(takePhoto(*front, droppedVideo));

    auto droppedDepth = frameWithDepth();
    droppedDepth.depthDropped = true;
    EXPECT_FALSE(takePhoto(*front, droppedDepth));
    // Neither failed shot leaves parameters behind, and a later normal shot still succeeds.
    EXPECT_FALSE(camera->params());  // nothing cached from a failed shot

    EXPECT_TRUE(takePhoto(*front, frameWithDepth()));
}

TEST_F(PhotoCaptureTest, StoppingDisarmsAndArmingAStoppedCameraAnswersAtOnce) {
    startCamera();
    camera->capture(answers.completion());
    // Stopping answers the pending capture with nullopt and clears the armed flag before the
    // session stops running.
    camera->stop();
    ASSERT_TRUE(answers.waitForCount(1));
    EXPECT_FALSE(answers.at(0));
    EXPECT_FALSE(camera->shouldCapture());
    drainSessionQueue();
    EXPECT_FALSE(camera->session()->isRunning());

    // Arming a stopped camera answers nullopt without waiting for a frame.
    camera->capture(answers.completion());
    ASSERT_TRUE(answers.waitForCount(2));
    EXPECT_FALSE(answers.at(1));

    // Restarting does not fire an old capture.
    startCamera();
    // A frame pushed after the restart leaves the count at two, so nothing armed before the stop
    // fires now.
    ASSERT_TRUE(back->push(landscapeFrame()));
    camera->dataOutputQueue()->sync([] {});
    EXPECT_EQ(answers.count(), 2u);
}

TEST_F(PhotoCaptureTest, FlashModeIsInterfaceStateOnly) {
    startCamera();
    // Setting flash mode changes only the camera's reported mode; the device's applied settings
    // stay as they were after the photo.
    camera->setCurrentFlashMode(capture::FlashMode::on);
    const auto settings = back->lastAppliedSettings();
    auto photo = takePhoto(*back, landscapeFrame());
    ASSERT_TRUE(photo);
    EXPECT_EQ(back->lastAppliedSettings(), settings);
    EXPECT_EQ(camera->currentFlashMode(), capture::FlashMode::on);
}

#ifndef NDEBUG
// The synchroniser delivers on the data-output queue; a delivery from anywhere else would race
// the armed capture's state and is stopped at once.
// The settings name a camera that is not there when the app starts (its video file comes
// later, as a webcam plugged in later would). A start finds no camera; the next start, as the
// screen opening again makes, finds it, and looking again never opens a camera a second time.
TEST(PhotoCaptureLookup, ACameraConnectedAfterTheAppStartedIsFoundByTheNextStart) {
    test::TempHome home;
    // The destructor runs even when an ASSERT leaves the test early, so the registry,
    // authorization and settings are always restored.
    struct Restore {
        ~Restore() {
            capture::DeviceRegistry::shared().removeAll();
            capture::resetAuthorizationStatus();
            Settings::reload();
        }
    } restore;
    capture::DeviceRegistry::shared().removeAll();
    capture::setAuthorizationStatus(capture::MediaType::video,
                                    capture::AuthorizationStatus::authorized);
    const auto clip = home.root() / "clip.mkv";
    Settings::shared().merge({{"capture",
                               {{"devices",
                                 {{{"id", "film"},
                                   {"source", "videoFile"},
                                   {"path", clip.string()},
                                   {"position", "back"}}}}}}});
    // The clip does not exist yet, so loading registers no device, as at an app start before the
    // camera is plugged in.
    EXPECT_EQ(loadCaptureDevices(), 0);  // the app's start: no such camera yet

    auto camera = PhotoCapture::make();
    auto view = std::make_shared<PreviewView>();
    std::atomic<int> unavailable{0};
    std::atomic<bool> started{false};
    camera->setUnavailableHandler([&] { ++unavailable; });
    camera->start(view, [&] { started = true; });
    // With no camera the start reports unavailable once and never calls its start callback.
    ASSERT_TRUE(pumpMainUntil([&] { return unavailable.load() == 1; }));
    EXPECT_FALSE(started);

    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=10 -t 0.5 -c:v ffv1 '" +
        clip.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    camera->start(view, [&] { started = true; });
    ASSERT_TRUE(pumpMainUntil([&] { return started.load(); }));
    EXPECT_EQ(unavailable.load(), 1);
    ASSERT_TRUE(camera->deviceInput());
    const auto device = camera->deviceInput()->device();
    EXPECT_EQ(device->uniqueID(), "film");
    // Loading again finds "film" already registered and adds nothing; the registry holds the very
    // device the camera is using.
    EXPECT_EQ(loadCaptureDevices(), 0);
    const auto devices = capture::DeviceRegistry::shared().devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front(), device) << "the camera in use was opened again";
    camera->stop();
    // The session queue is drained so the stop finishes before the Restore destructor empties the
    // registry.
    for (int i = 0; i < 3; ++i) camera->sessionQueue()->sync([] {});
}

TEST(PhotoCaptureDeathTest, ADeliveryOffTheDataOutputQueueStopsTheProcess) {
    // The threadsafe style runs the death test in a fresh process, which is needed because the
    // camera's queues start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Calling the synchroniser's delivery from the test thread instead of the "video data queue"
    // must abort with the queue-ownership message.
    EXPECT_DEATH(
        {
            auto camera = PhotoCapture::make();
            auto synchronizer = capture::DataOutputSynchronizer::make({});
            camera->dataOutputSynchronizer(*synchronizer, capture::SynchronizedDataCollection{});
        },
        "called on thread .* but it belongs to queue \"video data queue\"");
}
#endif

}  // namespace
}  // namespace korvane
