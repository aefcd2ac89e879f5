// ctest-label: ui
#include <linux/close_range.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/dispatch/main_loop.h"
#include "platform/image/image.h"
#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/media/detail/media_decoder.h"
#include "platform/ui/media/player.h"
#include "platform/ui/media/player_view.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/real_window.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_home.h"

using namespace platform;
using namespace platform::ui;
using namespace std::chrono_literals;
using korvane::test::closeTo;
using korvane::test::colourOfFrame;
using korvane::test::Rgb;

namespace {

// No sound device on build machines: SDL's dummy driver takes the samples.
const bool kDummyAudio = [] {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

constexpr int kFrames = 5;  // colourOfFrame gives five different colours
constexpr int kRate = 10;   // half a second in all

// The colour in the middle of a picture.
Rgb middleColour(const Image& image) {
    auto bitmap = image.rasterize(1);
    const auto& pixels = bitmap.pixels();
    size_t at = (size_t(bitmap.height() / 2) * bitmap.width() + bitmap.width() / 2) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

// The frame index whose colour the picture shows, -1 for none.
int frameShown(const Player& player) {
    if (!player.currentImage()) return -1;
    Rgb colour = middleColour(*player.currentImage());
    for (int i = 0; i < kFrames; ++i)
        if (closeTo(colour, colourOfFrame(i), 24)) return i;
    return -2;
}

class PlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        movie_ = home_.root() / "clip.mp4";
        ASSERT_TRUE(korvane::test::writeTestMovie(movie_, {.frames = kFrames,
                                                           .framesPerSecond = kRate,
                                                           .width = 64,
                                                           .height = 48,
                                                           .audioTrack = true,
                                                           .toneSeconds = 0.5}));
    }

    // Moves the main loop's clock on by display ticks until `done` (at most `seconds` of
    // playback); while the player waits for its decoder, the decoder gets a moment of real
    // time instead.
    bool playUntil(Player& player, const std::function<bool()>& done, double seconds = 3) {
        for (int ticks = 0; ticks < seconds * 60;) {
            dispatch::main().drain();
            if (done()) return true;
            if (player.timeControlStatus() == TimeControlStatus::waitingToPlay) {
                dispatch::main().runFor(1ms);
                if (waitedTicks_++ > 5000) return false;
            } else {
                ++ticks;
            }
            time_.advance(std::chrono::microseconds(1'000'000 / 60));
        }
        dispatch::main().drain();
        return done();
    }

    korvane::test::TempHome home_;
    dispatch::ManualTime time_;
    std::filesystem::path movie_;
    int waitedTicks_ = 0;
};

TEST_F(PlayerTest, PlaysEveryPictureInOrderThenHoldsTheLastAndPostsItsEndOnTheMainLoop) {
    auto item = PlayerItem::make(movie_);
    auto player = Player::make(item);
    player->setMuted(true);
    player->setActionAtItemEnd(ActionAtItemEnd::none);
    int ends = 0;
    bool endOnMainThread = false;
    auto observer = item->observeDidPlayToEnd([&](const PlayerItemPtr& ended) {
        ++ends;
        endOnMainThread = std::this_thread::get_id() == dispatch::main().threadId();
        EXPECT_EQ(ended, item);
    });
    std::vector<int> shown;
    auto frames = player->observeFrames([&] {
        int index = frameShown(*player);
        if (shown.empty() || shown.back() != index) shown.push_back(index);
    });

    EXPECT_EQ(frameShown(*player), -1);
    player->play();
    ASSERT_TRUE(playUntil(*player, [&] { return ends == 1; }));

    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(endOnMainThread);
    EXPECT_EQ(item->status(), PlayerItem::Status::readyToPlay);
    EXPECT_NEAR(player->currentTime(), 0.5, 0.05);
    // Action none: the rate stays, the last picture stays, the end is told once.
    uint64_t count = player->frameCount();
    playUntil(
        *player, [] { return false; }, 0.5);
    EXPECT_EQ(player->rate(), 1);
    EXPECT_EQ(frameShown(*player), 4);
    EXPECT_EQ(player->frameCount(), count);
    EXPECT_EQ(ends, 1);
}

TEST_F(PlayerTest, AnEndObserverThatSeeksToZeroLoopsTheItem) {
    auto item = PlayerItem::make(movie_);
    auto player = Player::make(item);
    player->setMuted(true);
    player->setActionAtItemEnd(ActionAtItemEnd::none);
    int ends = 0;
    auto observer = item->observeDidPlayToEnd([&](const PlayerItemPtr&) {
        ++ends;
        player->seekToZero();
    });
    std::vector<int> shown;
    auto frames = player->observeFrames([&] {
        int index = frameShown(*player);
        if (shown.empty() || shown.back() != index) shown.push_back(index);
    });
    player->play();
    ASSERT_TRUE(playUntil(*player, [&] { return ends == 2; }));
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
}

// Pictures shown one after the other take their memory from a few buffers, each reused once
// the image that showed it is let go, however many pictures play.
TEST_F(PlayerTest, PicturesReuseAFewBuffersPassAfterPass) {
    auto item = PlayerItem::make(movie_);
    auto player = Player::make(item);
    player->setMuted(true);
    player->setActionAtItemEnd(ActionAtItemEnd::none);
    int ends = 0;
    auto observer = item->observeDidPlayToEnd([&](const PlayerItemPtr&) {
        ++ends;
        player->seekToZero();
    });
    int shown = 0;
    auto frames = player->observeFrames([&] { shown += frameShown(*player) >= 0; });
    player->play();
    ASSERT_TRUE(playUntil(
        *player, [&] { return ends == 8; }, 10));
    EXPECT_GE(shown, 8 * kFrames);
    EXPECT_GE(player->pictureBuffersMade(), 1u);
    EXPECT_LE(player->pictureBuffersMade(), 8u);
}

// A view asks for the pictures at the size it shows them at, larger than the movie's too:
// the movie fitted into the view, or covering it when it fills the view.
TEST_F(PlayerTest, PicturesAreDecodedAtTheSizeTheViewShowsThemAt) {
    auto item = PlayerItem::make(movie_);
    auto player = Player::make(item);
    player->setMuted(true);
    player->setActionAtItemEnd(ActionAtItemEnd::none);
    auto loop = item->observeDidPlayToEnd([&](const PlayerItemPtr&) { player->seekToZero(); });
    auto view = std::make_shared<PlayerView>(Rect{0, 0, 100, 100});  // at 2 pixels a point
    view->setPlayer(player);
    player->play();
    auto pictureIs = [&](Size pixels) {
        return [&player, pixels] {
            return player->currentImage() && player->currentImage()->size() == pixels;
        };
    };
    // 64 × 48 fitted into 200 × 200 pixels: 200 × 150 (from the pictures decoded once the
    // movie's shape is known).
    EXPECT_TRUE(playUntil(*player, pictureIs({200, 150}), 2));
    view->setVideoGravity(VideoGravity::resizeAspectFill);
    EXPECT_TRUE(playUntil(*player, pictureIs({267, 200}), 2));
}

TEST_F(PlayerTest, PausingAtTheEndDropsTheRate) {
    auto item = PlayerItem::make(movie_);
    auto player = Player::make(item);
    player->setMuted(true);
    int ends = 0;
    auto observer = item->observeDidPlayToEnd([&](const PlayerItemPtr&) { ++ends; });
    player->play();
    ASSERT_TRUE(playUntil(*player, [&] { return ends == 1; }));
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(player->timeControlStatus(), TimeControlStatus::paused);
    EXPECT_EQ(frameShown(*player), 4);
}

TEST_F(PlayerTest, SoundGoesToTheDeviceOnlyWhilePlayingUnmutedAndAudible) {
    auto player = Player::make(PlayerItem::make(movie_));
    player->play();
    ASSERT_TRUE(playUntil(*player, [&] {
        return player->currentItem()->status() == PlayerItem::Status::readyToPlay;
    }));
    EXPECT_TRUE(player->isPlayingSound());
    player->setMuted(true);
    EXPECT_TRUE(player->isMuted());
    EXPECT_FALSE(player->isPlayingSound());
    player->setMuted(false);
    EXPECT_TRUE(player->isPlayingSound());
    player->setVolume(0);
    EXPECT_FALSE(player->isPlayingSound());
    player->setVolume(0.5f);
    EXPECT_TRUE(player->isPlayingSound());
    EXPECT_FLOAT_EQ(player->volume(), 0.5f);
    player->pause();
    EXPECT_FALSE(player->isPlayingSound());
}

TEST_F(PlayerTest, ASoundFileAloneEndsAfterItsLength) {
    auto sound = home_.root() / "sound.m4a";
    ASSERT_TRUE(korvane::test::makeSoundFile(sound, 0.3, /*withVideo=*/false));
    auto item = PlayerItem::make(sound);
    auto player = Player::make(item);
    player->setVolume(0.8f);
    int ends = 0;
    auto observer = item->observeDidPlayToEnd([&](const PlayerItemPtr&) { ++ends; });
    player->play();
    ASSERT_TRUE(playUntil(*player, [&] { return ends == 1; }))
        << "time " << player->currentTime() << " status " << int(item->status()) << " control "
        << int(player->timeControlStatus()) << " waited " << waitedTicks_;
    EXPECT_FALSE(item->hasVideo());
    EXPECT_TRUE(item->hasAudio());
    EXPECT_NEAR(player->currentTime(), 0.3, 0.06);
    EXPECT_FALSE(player->currentImage());
}

TEST_F(PlayerTest, AFileThatCannotBeOpenedIsLoggedAndLeavesTheViewBlank) {
    auto garbage = home_.root() / "not-a-movie.mp4";
    std::ofstream(garbage) << "no movie here";
    std::ostringstream log;
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>(
        "player-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));

    for (auto file : {garbage, home_.root() / "missing.mp4"}) {
        auto item = PlayerItem::make(file);
        auto player = Player::make(item);
        auto view = std::make_shared<PlayerView>(Rect{0, 0, 40, 40});
        view->setPlayer(player);
        player->play();
        ASSERT_TRUE(
            playUntil(*player, [&] { return item->status() == PlayerItem::Status::failed; }));
        EXPECT_TRUE(item->error());
        EXPECT_NE(log.str().find("player: cannot play " + file.string()), std::string::npos)
            << log.str();
        EXPECT_FALSE(player->currentImage());
        auto picture = HeadlessSurface::renderView(*view, 1);
        EXPECT_EQ(picture.pixels()[(20 * 40 + 20) * 4 + 3], 0);  // nothing drawn
    }
    spdlog::set_default_logger(previous);
}

TEST_F(PlayerTest, TheViewFitsOrFillsThePictureAndGoesBlankWhenTheItemIsReplacedWithNone) {
    auto player = Player::make(PlayerItem::make(movie_));
    player->setMuted(true);
    auto view = std::make_shared<PlayerView>(Rect{0, 0, 100, 100});
    view->setPlayer(player);
    player->play();
    ASSERT_TRUE(playUntil(*player, [&] { return player->currentImage().has_value(); }));
    auto alphaAt = [](const platform::image::Image& picture, int x, int y) {
        return picture.pixels()[(size_t(y) * picture.width() + x) * 4 + 3];
    };

    // 64 × 48 fitted into 100 × 100: 100 × 75, bars of 12.5 above and below.
    EXPECT_EQ(view->videoRect(), (Rect{0, 12.5, 100, 75}));
    auto fitted = HeadlessSurface::renderView(*view, 1);
    EXPECT_EQ(alphaAt(fitted, 50, 5), 0);
    EXPECT_EQ(alphaAt(fitted, 50, 50), 255);

    view->setVideoGravity(VideoGravity::resizeAspectFill);
    EXPECT_NEAR(view->videoRect().width(), 133.33, 0.01);
    auto filled = HeadlessSurface::renderView(*view, 1);
    EXPECT_EQ(alphaAt(filled, 50, 5), 255);

    player->replaceCurrentItem(nullptr);
    EXPECT_FALSE(player->currentImage());
    auto blank = HeadlessSurface::renderView(*view, 1);
    EXPECT_EQ(alphaAt(blank, 50, 50), 0);
}

}  // namespace

namespace {

// The forks this process has made: each one counted just before it happens.
std::atomic<int> forksMade{0};
const bool countingForks = [] {
    ::pthread_atfork([] { forksMade.fetch_add(1); }, nullptr, nullptr);
    return true;
}();

// Opens the sound device (SDL's audio start, which connects to the session bus) on a machine
// with a display but no session bus, and checks that no process was forked. 0 when none was,
// else 1 and what happened on standard error.
int openTheSoundDeviceWithoutASessionBus() {
    // The X server started here must not keep the parent's pipe open should this process die.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    korvane::test::TempHome runtime;
    korvane::test::ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.root().string());
    korvane::test::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    korvane::test::DisplayForThisProcess screen;
    if (!screen.ok()) {
        std::fprintf(stderr, "%s\n", screen.error().c_str());
        return 1;
    }
    const int forksBefore = forksMade.load();
    const bool opened = detail::AudioOutput::open() != nullptr;
    const int forks = forksMade.load() - forksBefore;
    if (!opened) std::fprintf(stderr, "the sound device did not open\n");
    if (forks != 0) std::fprintf(stderr, "SDL's audio start forked %d time(s)\n", forks);
    return opened && forks == 0 ? 0 : 1;
}

}  // namespace

// SDL's audio start connects to the session bus. Where a display is there but no session bus
// is, it forks no process (libdbus would fork to launch a bus of the process's own, unsafe
// while the decoders' threads run). In a process of its own: SDL looks for the bus once a
// process.
TEST(PlayerDeathTest, OpeningTheSoundDeviceForksNoProcessToLaunchASessionBus) {
    ASSERT_EQ(korvane::test::windowToolsProblem(), "");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(openTheSoundDeviceWithoutASessionBus()), ::testing::ExitedWithCode(0),
                "");
}
