// ctest-label: avatar-screens
#include <gtest/gtest.h>

#include <thread>

#include "app/capture/camera_controls_model.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/timer.h"

using namespace korvane;
using namespace std::chrono_literals;
using platform::capture::FlashMode;
using platform::dispatch::ManualTime;

namespace {

// Counts the photos handed to the delegate, so a test can tell a delivered capture from one that
// was dropped or cancelled.
struct RecordingDelegate : CameraViewControllerDelegate {
    int photos = 0;
    void didCapture(const PhotoWithParams&) override { ++photos; }
};

// A camera whose armed captures the test answers, from another thread as the real one does.
struct ScriptedCamera {
    // Completions the model has armed but the test has not answered yet; answer always takes the
    // most recently armed one.
    std::vector<PhotoCapture::Completion> armed;
    CameraControlsModel::ArmCapture arm() {
        return [this](PhotoCapture::Completion completion) { armed.push_back(completion); };
    }
    // Calls the completion on a separate thread and joins it, then drains the main loop, so
    // anything the model posts back to the main loop has run before the test's next check.
    void answer(bool withPhoto) {
        auto completion = armed.back();
        armed.pop_back();
        std::thread([completion, withPhoto] {
            if (withPhoto) {
                completion(PhotoWithParams{});
            } else {
                completion(std::nullopt);
            }
        }).join();
        platform::dispatch::main().drain();
    }
};

// Each test gets a fresh model armed through the scripted camera, with the recording delegate
// attached in the constructor; time.advance moves the clock that the model's countdown and capture
// bound run on.
class CameraControlsTest : public ::testing::Test {
  protected:
    CameraControlsTest() { model->setDelegate(delegate); }
    ManualTime time;
    ScriptedCamera camera;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<CameraControlsModel> model = CameraControlsModel::make(camera.arm());
};

// With the timer off, tapShot arms the camera at once and disables the button until the answer
// arrives.
TEST_F(CameraControlsTest, AShotWithoutTimerArmsAtOnceAndTheButtonReturnsWithThePhoto) {
    model->tapShot();
    ASSERT_EQ(camera.armed.size(), 1u);
    EXPECT_FALSE(model->shotEnabled());
    camera.answer(true);
    EXPECT_TRUE(model->shotEnabled());
    EXPECT_EQ(delegate->photos, 1);
}

// A nullopt answer returns the button without reaching the delegate; answer popped the first
// completion, so the retry leaves exactly one armed again.
TEST_F(CameraControlsTest, ACaptureWithoutPhotoGivesTheShotButtonBack) {
    model->tapShot();
    camera.answer(false);
    EXPECT_TRUE(model->shotEnabled());
    EXPECT_EQ(delegate->photos, 0);
    model->tapShot();  // and the user can try again
    EXPECT_EQ(camera.armed.size(), 1u);
}

// A camera that sends no frames: the shot is cancelled at the bound, the button comes back
// with a message, the engine's armed capture is disarmed, and its late answer changes nothing.
TEST_F(CameraControlsTest, AShotWithoutAFrameWithinTheBoundGivesTheButtonBackWithAMessage) {
    std::vector<std::string> cancelled;
    // Records each reason passed to the cancel hook, so the test can check that it fired once.
    model->setCancelCapture([&](const std::string& reason) { cancelled.push_back(reason); });
    model->tapShot();
    // One second short of the bound nothing has changed yet; the next second crosses the bound and
    // triggers the cancel, the message and the returned button.
    time.advance(CameraControlsModel::kCaptureBound - 1s);
    EXPECT_FALSE(model->shotEnabled());
    EXPECT_FALSE(model->message());
    time.advance(1s);
    EXPECT_TRUE(model->shotEnabled());
    EXPECT_EQ(cancelled.size(), 1u);
    ASSERT_TRUE(model->message());
    EXPECT_EQ(*model->message(), "The camera sent no picture. Try again.");

    // Cancelling did not remove the completion from camera.armed, so answering it now plays the
    // engine's late photo, which must not reach the delegate.
    camera.answer(true);  // the late answer of the cancelled shot
    EXPECT_EQ(delegate->photos, 0);
    EXPECT_TRUE(model->shotEnabled());

    // The next shot clears the message and works as before; its own answer stops the bound.
    model->tapShot();
    // Tapping the shot button clears the earlier message before the new capture is answered.
    EXPECT_FALSE(model->message());
    camera.answer(true);
    EXPECT_EQ(delegate->photos, 1);
    // Advancing twice the bound after a successful answer shows that the answer stopped the bound
    // timer: no message appears and the cancel count stays at one.
    time.advance(CameraControlsModel::kCaptureBound * 2);
    EXPECT_FALSE(model->message());
    EXPECT_EQ(cancelled.size(), 1u);
}

TEST_F(CameraControlsTest, TheTimerCountsDownOnTheClockAndThenArms) {
    // Each case gives the timer taps from off, the countdown length and the animation start; one
    // tap gives 10 s with start 0.0, two taps give 5 s with start 0.5.
    struct Case {
        int timerTaps;  // from off
        double seconds;
        double animationStart;
    };
    const Case cases[] = {{1, 10, 0.0}, {2, 5, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Each case uses a fresh model so its timer taps start from off; it shares the fixture
        // camera, hence the armed.clear() at the end of each case.
        auto controls = CameraControlsModel::make(camera.arm());
        for (int i = 0; i < c.timerTaps; ++i) controls->tapTimer();
        EXPECT_EQ(controls->countdownAnimationStart(), c.animationStart);
        std::vector<double> shown;
        auto watch = controls->countdown().currentSecondsPublisher().sink(
            [&](const std::optional<double>& s) {
                if (s) shown.push_back(*s);
            });
        controls->tapShot();
        EXPECT_FALSE(controls->countdown().stopped());
        EXPECT_TRUE(controls->shotEnabled());  // stays enabled (hidden) while counting
        controls->tapShot();                   // a second start while one runs changes nothing
        // Converts the double seconds to the dispatch duration; in the 10 s case this advances 9
        // s, and the camera must still be unarmed.
        time.advance(std::chrono::duration_cast<platform::dispatch::Duration>(
            std::chrono::duration<double>(c.seconds - 1)));
        EXPECT_TRUE(camera.armed.empty());
        time.advance(1s);
        EXPECT_EQ(camera.armed.size(), 1u);
        EXPECT_TRUE(controls->countdown().stopped());
        EXPECT_FALSE(controls->shotEnabled());
        // The countdown publishes each whole second from the full count down to 1, so the 10 s
        // case records 10 values, starting at 10 and ending at 1.
        EXPECT_EQ(shown.front(), c.seconds);
        EXPECT_EQ(shown.back(), 1.0);  // kept after the end
        EXPECT_EQ(shown.size(), static_cast<size_t>(c.seconds));
        camera.armed.clear();
    }
}

// Leaving the screen during the countdown stops it; even 20 s later nothing is armed and the
// button stays enabled.
TEST_F(CameraControlsTest, ACountdownRunningWhenTheScreenGoesTakesNoPhoto) {
    model->tapTimer();  // ten seconds
    model->tapShot();
    time.advance(4s);
    model->screenDidDisappear();
    EXPECT_TRUE(model->countdown().stopped());
    time.advance(20s);
    EXPECT_TRUE(camera.armed.empty());
    EXPECT_TRUE(model->shotEnabled());
}

// After three taps each button is back where it started: the timer goes off, 10 s, 5 s, off, and
// the flash goes auto, on, off.
TEST_F(CameraControlsTest, TimerAndFlashButtonsCycle) {
    EXPECT_EQ(model->timerMode(), TimerButtonMode::off);
    std::vector<std::string_view> timerIcons, flashIcons;
    for (int i = 0; i < 3; ++i) {
        model->tapTimer();
        timerIcons.push_back(imageName(model->timerMode()));
        model->tapFlash();
        flashIcons.push_back(flashImageName(model->flashMode()));
    }
    EXPECT_EQ(timerIcons,
              (std::vector<std::string_view>{"picTimer10s", "picTimer5s", "picTimerOff"}));
    EXPECT_EQ(flashIcons,
              (std::vector<std::string_view>{"picFlashAuto", "picFlashOn", "picFlashOff"}));
}

// The stop hook fires only on a model without a delegate; the fixture's model has one, so the
// count stays at one after its photo.
TEST_F(CameraControlsTest, WithoutDelegateAPhotoStopsTheCamera) {
    auto standalone = CameraControlsModel::make(camera.arm());
    int stops = 0;
    standalone->setStopCapture([&] { ++stops; });
    standalone->tapShot();
    camera.answer(true);
    EXPECT_EQ(stops, 1);
    model->setStopCapture([&] { ++stops; });
    model->tapShot();
    camera.answer(true);
    EXPECT_EQ(stops, 1);  // with a delegate the camera keeps running
}

}  // namespace
