// ctest-label: ui
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/ui/sound_control_view.h"
#include "app/ui/theme_button.h"
#include "app/ui/video_view_controller.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/media/player.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/temp_home.h"
#include "ui_fixture.h"

using namespace korvane;
using namespace platform::ui;
using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;

namespace {

// Tests a video view controller that plays a main clip, loops it or holds its last frame, and
// tracks its end-of-play observations. It also tests two sound toggle views that show a muted or
// unmuted icon and report taps to a delegate. A fixture writes two short silent clips into a
// temporary home, and runUntil drives the main loop on a manual clock. Clip A has 3 frames and
// clip B has 2, both at 10 frames per second, so they end after 0.3 and 0.2 seconds.
const bool kDummyAudio = [] {
    // The third argument, 0, keeps any driver already set in the environment; doing this in a
    // namespace-scope initialiser sets the driver before any test runs.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

class VideoViewControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (auto& [file, frames] : {std::pair{&clipA_, 3}, {&clipB_, 2}}) {
            *file = home_.root() / ("clip" + std::to_string(frames) + ".mp4");
            ASSERT_TRUE(korvane::test::writeTestMovie(*file, {.frames = frames,
                                                              .framesPerSecond = 10,
                                                              .width = 32,
                                                              .height = 32,
                                                              .audioTrack = false}));
        }
    }

    // Display ticks on the main loop's clock; the decoder gets real moments while the
    // player waits for it.
    bool runUntil(const std::function<bool()>& done, const PlayerPtr& player) {
        // Each pass counts either a display tick or a decoder wait, which caps a run at 300 ticks,
        // about five seconds of the manual clock, or at 5000 waits of 1 ms real time.
        for (int ticks = 0, waits = 0; ticks < 300 && waits < 5000;) {
            // Draining first runs work queued on the main loop, such as end notifications, before
            // done is checked.
            dispatch::main().drain();
            if (done()) return true;
            if (player && player->timeControlStatus() == TimeControlStatus::waitingToPlay) {
                dispatch::main().runFor(1ms);
                ++waits;
            } else {
                ++ticks;
            }
            // The clock advances 16,666 microseconds, one sixtieth of a second, after every pass,
            // whether it was a wait or a tick.
            time_.advance(std::chrono::microseconds(1'000'000 / 60));
        }
        // A last check reports whether done became true on the final pass.
        return done();
    }

    korvane::test::TempHome home_;
    dispatch::ManualTime time_;
    std::filesystem::path clipA_, clipB_;
};

TEST_F(VideoViewControllerTest, WithoutAFileNothingPlays) {
    auto video = ViewController::create<VideoViewController>();
    video->playMain();
    // With no mainURL, playMain leaves the controller stopped and creates no player; looping and
    // muting are on by default.
    EXPECT_TRUE(video->isStopped);
    EXPECT_FALSE(video->mainPlayer);
    EXPECT_FALSE(video->isMainURLChanged());
    EXPECT_TRUE(video->enableLooping);
    EXPECT_TRUE(video->isMainMuted);
}

TEST_F(VideoViewControllerTest, TheFileCountsAsChangedOnlyAgainstTheLastPlayed) {
    auto video = ViewController::create<VideoViewController>();
    video->mainURL = clipA_;
    video->playMain();
    // (mainURL set to, isMainURLChanged)
    const std::vector<std::pair<std::optional<std::filesystem::path>, bool>> cases{
        {clipA_, false}, {clipB_, true}, {std::nullopt, true}, {clipA_, false}};
    // Each case sets mainURL and compares it with the clip last played, clip A. The same path
    // counts as unchanged, another path or none as changed, and a return to A as unchanged again.
    for (const auto& [file, changed] : cases) {
        video->mainURL = file;
        EXPECT_EQ(video->isMainURLChanged(), changed) << (file ? file->string() : "none");
    }
}

TEST_F(VideoViewControllerTest, LoopsOnTheMainLoopAndStopsHearingEndsWhenStopped) {
    korvane::test::UiFixture ui;
    auto video = ViewController::create<VideoViewController>();
    video->mainURL = clipA_;
    ui.root->view()->addSubview(video->view());
    video->playMain();
    ASSERT_TRUE(video->mainPlayer);
    EXPECT_FALSE(video->isStopped);
    EXPECT_TRUE(video->mainPlayer->isMuted());
    EXPECT_EQ(video->mainVideoPlayerView()->player(), video->mainPlayer);

    // Each end is heard on the main loop and seeks back: the first picture shows again.
    auto item = video->mainPlayer->currentItem();
    // The thread ids show where each end was delivered; both must be this test's thread, the one
    // that drains the main loop.
    std::vector<std::thread::id> endThreads;
    auto spy = item->observeDidPlayToEnd(
        [&](const PlayerItemPtr&) { endThreads.push_back(std::this_thread::get_id()); });
    ASSERT_TRUE(runUntil([&] { return endThreads.size() == 2; }, video->mainPlayer));
    EXPECT_EQ(endThreads[0], std::this_thread::get_id());
    EXPECT_EQ(endThreads[1], std::this_thread::get_id());
    // A rate of 1 after two ends shows that looping seeks back and keeps playing.
    EXPECT_EQ(video->mainPlayer->rate(), 1);

    // Playing again adds an observation for the new item; stopping removes them all.
    video->playMain();
    // Two observations remain after playing again: the first item's and the one added for the new
    // item.
    EXPECT_EQ(video->endObservationCount(), 2u);
    video->stopMain();
    EXPECT_TRUE(video->isStopped);
    EXPECT_EQ(video->endObservationCount(), 0u);
    EXPECT_EQ(video->mainPlayer->rate(), 0);
    // stopMain both pauses the player and clears its item.
    EXPECT_FALSE(video->mainPlayer->currentItem());
}

TEST_F(VideoViewControllerTest, WithoutLoopingTheLastFrameStaysAndItKeepsPlaying) {
    auto video = ViewController::create<VideoViewController>();
    video->mainURL = clipB_;
    video->enableLooping = false;
    video->isMainMuted = false;
    video->playMain();
    EXPECT_FALSE(video->mainPlayer->isMuted());
    int ends = 0;
    auto spy = video->mainPlayer->currentItem()->observeDidPlayToEnd(
        [&](const PlayerItemPtr&) { ++ends; });
    // Clip B ends after 0.2 s, and the frame count at that moment is the reference.
    ASSERT_TRUE(runUntil([&] { return ends == 1; }, video->mainPlayer));
    uint64_t frames = video->mainPlayer->frameCount();
    // done never returns true, so this uses the whole tick budget. With looping off, no second end
    // and no new frame may come, yet the last image stays.
    runUntil([] { return false; }, video->mainPlayer);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(video->mainPlayer->frameCount(), frames);
    EXPECT_TRUE(video->mainPlayer->currentImage());
    EXPECT_FALSE(video->isStopped);
}

// Records the taps of a sound toggle.
struct TapRecorder : SoundControlDelegate {
    std::vector<SoundControlProtocol*> taps;
    // The address of the tapped control is stored so tests can compare which view reported each
    // tap.
    void soundControlTapped(SoundControlProtocol& control) override { taps.push_back(&control); }
};

TEST(SoundControls, ShowTheStateIconAndTellTheirDelegateOfTaps) {
    korvane::test::UiFixture ui;
    auto delegate = std::make_shared<TapRecorder>();
    auto corner = SoundControlView::create({0, 0, 200, 120});
    auto centre = SoundControlViewNew::create({0, 130, 200, 200});
    // Both views go under the fixture's root as plain views, and layout then runs so their frames
    // are final before they are measured.
    for (auto* view : {static_cast<View*>(corner.get()), static_cast<View*>(centre.get())})
        ui.root->view()->addSubview(view->sharedView());
    corner->delegate = delegate;
    centre->delegate = delegate;
    ui.window().layoutIfNeeded();

    EXPECT_EQ(corner->soundButton()->image(), namedImage("picVolumeOn"));
    corner->setVideoMuted(true);
    EXPECT_EQ(corner->soundButton()->image(), namedImage("picVolumeOff"));
    EXPECT_EQ(corner->soundButton()->theme(), ButtonBuilder::Theme::blur);
    // 8 points from the top and the trailing edge.
    platform::Rect button = corner->soundButton()->frame();
    EXPECT_DOUBLE_EQ(button.minY(), 8);
    // 192 is the 200-point width minus the 8-point trailing margin.
    EXPECT_DOUBLE_EQ(button.maxX(), 192);

    centre->setVideoMuted(true);
    EXPECT_EQ(centre->imageView()->image(), namedImage("picVolumeButtonOff"));
    // A 72 by 72 view centred in the 200 by 200 view sits at (200 − 72) / 2, which is 64 on each
    // axis.
    EXPECT_EQ(centre->blurView()->frame(), (platform::Rect{64, 64, 72, 72}));
    EXPECT_FLOAT_EQ(centre->blurView()->alpha(), 0);

    ui.tap(*corner->soundButton());  // the button's action, once
    ui.tap(*corner);                 // elsewhere on the view: its recogniser
    ui.tap(*centre);
    // There is one delegate call per tap; the corner view's second tap lands at index 1 and is not
    // compared.
    ASSERT_EQ(delegate->taps.size(), 3u);
    EXPECT_EQ(delegate->taps[0], static_cast<SoundControlProtocol*>(corner.get()));
    EXPECT_EQ(delegate->taps[2], static_cast<SoundControlProtocol*>(centre.get()));

    // The flash: in over 0.3 s, out over the next 0.3 s.
    centre->setVideoMuted(false);
    centre->updateIcon();
    EXPECT_EQ(centre->imageView()->image(), namedImage("picVolumeButtonOn"));
    // After 0.3 s the flash is at full alpha; a further 0.35 s, past the 0.6 s total, brings it
    // back to 0.
    ui.run(0.3);
    EXPECT_FLOAT_EQ(centre->blurView()->presented().alpha, 1);
    ui.run(0.35);
    EXPECT_FLOAT_EQ(centre->blurView()->presented().alpha, 0);
}

}  // namespace
