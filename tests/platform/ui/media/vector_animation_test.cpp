// ctest-label: ui
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/dispatch/main_loop.h"
#include "platform/image/image.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/media/vector_animation.h"
#include "platform/ui/media/vector_animation_view.h"
#include "tests/support/temp_home.h"

using namespace platform;
using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

// One second at 10 frames a second on a 100 × 100 canvas: a red 20 × 20 square whose centre
// moves linearly from (10, 50) to (90, 50).
const char* kMovingSquare = R"({
  "v": "5.5.2", "fr": 10, "ip": 0, "op": 10, "w": 100, "h": 100, "nm": "move", "ddd": 0,
  "assets": [],
  "layers": [{
    "ddd": 0, "ind": 1, "ty": 4, "nm": "box", "sr": 1, "ao": 0, "ip": 0, "op": 10, "st": 0,
    "bm": 0,
    "ks": {
      "o": {"a": 0, "k": 100}, "r": {"a": 0, "k": 0},
      "p": {"a": 1, "k": [
        {"t": 0, "s": [10, 50, 0], "e": [90, 50, 0],
         "i": {"x": [1], "y": [1]}, "o": {"x": [0], "y": [0]}},
        {"t": 10, "s": [90, 50, 0]}]},
      "a": {"a": 0, "k": [0, 0, 0]}, "s": {"a": 0, "k": [100, 100, 100]}
    },
    "shapes": [{
      "ty": "gr", "nm": "group",
      "it": [
        {"ty": "rc", "nm": "rect", "d": 1, "s": {"a": 0, "k": [20, 20]},
         "p": {"a": 0, "k": [0, 0]}, "r": {"a": 0, "k": 0}},
        {"ty": "fl", "nm": "fill", "c": {"a": 0, "k": [1, 0, 0, 1]}, "o": {"a": 0, "k": 100},
         "r": 1},
        {"ty": "tr", "p": {"a": 0, "k": [0, 0]}, "a": {"a": 0, "k": [0, 0]},
         "s": {"a": 0, "k": [100, 100]}, "r": {"a": 0, "k": 0}, "o": {"a": 0, "k": 100}}
      ]
    }]
  }]
})";

// Red channel of pixel (x, y) in a row-major image of 4 bytes a pixel; 0 wherever the red square
// does not cover.
uint8_t redAt(const platform::image::Image& picture, int x, int y) {
    return picture.pixels()[(size_t(y) * picture.width() + x) * 4];
}

// SetUp writes the Lottie JSON to square.json in the temporary home and loads it through cache_ by
// the bare name and folder; the tests compare later lookups with animation_ to check that the
// cache shares it.
class VectorAnimationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(home_.root() / "square.json") << kMovingSquare;
        auto loaded = cache_.named("square", home_.root());
        ASSERT_TRUE(loaded) << loaded.error().message;
        animation_ = *loaded;
    }

    korvane::test::TempHome home_;
    dispatch::ManualTime time_;
    VectorAnimationCache cache_;
    VectorAnimationPtr animation_;
};

TEST_F(VectorAnimationTest, RendersTheFrameAtAProgress) {
    EXPECT_DOUBLE_EQ(animation_->duration(), 1.0);
    EXPECT_EQ(animation_->size(), (Size{100, 100}));
    // 10 frames a second over 1 s, so progress 0.5 is frame 5.
    EXPECT_EQ(animation_->frameAt(0.5), 5u);
    // (progress, where the square's centre is)
    for (auto [progress, centre] : {std::pair{0.0, 10}, {0.5, 50}, {0.8, 74}}) {
        auto picture = animation_->render(progress, 100, 100);
        ASSERT_EQ(picture.width(), 100);
        EXPECT_GT(redAt(picture, centre, 50), 200) << "progress " << progress;
        EXPECT_EQ(redAt(picture, centre, 20), 0) << "progress " << progress;
        EXPECT_EQ(redAt(picture, centre + 15, 50), 0) << "progress " << progress;
    }
    // Aspect fit: on a 200 × 100 surface the canvas is centred, 100 × 100 from x = 50.
    auto wide = animation_->render(0.5, 200, 100);
    EXPECT_GT(redAt(wide, 100, 50), 200);

    // One parse per file, however many views ask.
    EXPECT_EQ(cache_.named("square", home_.root()).value(), animation_);
    EXPECT_EQ(cache_.size(), 1u);
    EXPECT_FALSE(cache_.named("missing", home_.root()));
    // JSON that parses but is not a Lottie animation fails to load.
    EXPECT_FALSE(VectorAnimation::fromJSON("{\"not\": \"lottie\"}"));
}

TEST_F(VectorAnimationTest, PlaysOnceFromAProgressToTheEndThenCompletes) {
    auto view = std::make_shared<VectorAnimationView>(animation_);
    view->setFrame({0, 0, 100, 100});
    std::vector<bool> completions;
    // Plays from progress 0.5 to 1 once; the completion is told whether the run finished.
    view->play(0.5, 1, [&](bool finished) { completions.push_back(finished); });
    EXPECT_TRUE(view->isAnimationPlaying());
    time_.advance(300ms);
    // 300 ms of a 1 s animation adds 0.3 to the starting 0.5.
    EXPECT_NEAR(view->currentProgress(), 0.8, 1e-6);
    auto picture = HeadlessSurface::renderView(*view, 1);
    EXPECT_GT(redAt(picture, 74, 50), 200);
    // 0.5 + 0.6 would pass the end, so progress stops at 1.0, playing ends, and the completion
    // fires once with true.
    time_.advance(300ms);
    EXPECT_FALSE(view->isAnimationPlaying());
    EXPECT_DOUBLE_EQ(view->currentProgress(), 1.0);
    EXPECT_EQ(completions, std::vector<bool>{true});
}

TEST_F(VectorAnimationTest, LoopsStopsAndDrawsNothingWhenHidden) {
    auto view = std::make_shared<VectorAnimationView>(animation_);
    view->setFrame({0, 0, 100, 100});
    view->setLoopMode(VectorLoopMode::loop);
    std::vector<bool> completions;
    // Looping from 0 for 1.5 s wraps once and lands on 0.5; no completion fires while it loops.
    view->play(0, 1, [&](bool finished) { completions.push_back(finished); });
    time_.advance(1500ms);
    EXPECT_TRUE(view->isAnimationPlaying());
    EXPECT_NEAR(view->currentProgress(), 0.5, 1e-6);
    EXPECT_TRUE(completions.empty());

    // stop resets the progress to 0 and reports an unfinished run with false.
    view->stop();
    EXPECT_FALSE(view->isAnimationPlaying());
    EXPECT_DOUBLE_EQ(view->currentProgress(), 0.0);
    EXPECT_EQ(completions, std::vector<bool>{false});

    // At progress 0 the square sits at (10, 50), but a hidden view draws no red there.
    view->setHidden(true);
    auto hidden = HeadlessSurface::renderView(*view, 1);
    EXPECT_EQ(redAt(hidden, 10, 50), 0);
}

}  // namespace
