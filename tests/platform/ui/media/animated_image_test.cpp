// ctest-label: ui
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "platform/dispatch/main_loop.h"
#include "platform/ui/media/animated_image.h"
#include "platform/ui/media/animated_image_view.h"
#include "tests/support/temp_home.h"

using namespace platform;
using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

// One frame for writeGif: its delay in hundredths of a second, the palette index that fills it,
// and the GIF disposal method applied once it has shown. The default DISPOSE_DO_NOT leaves its
// pixels on the canvas under the next frame.
struct GifFrame {
    int delayCentiseconds;
    int colourIndex;
    int left = 0;  // the frame covers columns left... of the canvas
    int disposal = DISPOSE_DO_NOT;
};

// Width and height of the canvas in pixels, so a frame with left 4 covers columns 4 to 7, the
// right half.
constexpr int kSide = 8;
// The palette that colourIndex picks from: 0 red, 1 green, 2 blue, 3 black, which the pixel probes
// below expect as opaque RGBA.
const std::array<GifColorType, 4> kColours{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}}};

// An 8 × 8 GIF with one plain colour per frame, written with giflib's encoder.
void writeGif(const std::filesystem::path& file, const std::vector<GifFrame>& frames,
              std::optional<int> loops) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(file.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    // GIF89 is needed for the graphics control and application extensions written below.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(4, kColours.data());
    // A colour resolution of 2 bits fits the four-entry map, which becomes the global palette;
    // frames pass no local map, so each one indexes kColours.
    EGifPutScreenDesc(gif, kSide, kSide, 2, 0, map);
    // The NETSCAPE2.0 application block carries the loop count as sub-block 1 followed by the
    // count little-endian, e.g. loops 1 gives {1, 1, 0}; std::nullopt writes no block at all.
    if (loops) {
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
        const uint8_t count[3] = {1, uint8_t(*loops & 0xff), uint8_t(*loops >> 8)};
        EGifPutExtensionBlock(gif, 3, count);
        EGifPutExtensionTrailer(gif);
    }
    for (const auto& frame : frames) {
        // No transparent colour, so every pixel a frame writes is opaque; the control extension
        // must come before the image it governs.
        GraphicsControlBlock control{frame.disposal, false, frame.delayCentiseconds,
                                     NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
        // The frame spans from left to the right edge at full height, e.g. left 4 gives a 4 × 8
        // rectangle.
        int width = kSide - frame.left;
        EGifPutImageDesc(gif, frame.left, 0, width, kSide, false, nullptr);
        std::vector<GifPixelType> row(size_t(width), GifPixelType(frame.colourIndex));
        for (int y = 0; y < kSide; ++y) EGifPutLine(gif, row.data(), width);
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
}

// RGBA of pixel (x, y) in a row-major image of 4 bytes a pixel, e.g. (6, 1) on the 8-wide canvas
// reads from byte (8 + 6) × 4 = 56.
std::array<uint8_t, 4> pixel(const platform::image::Image& picture, int x, int y) {
    const uint8_t* p = &picture.pixels()[(size_t(y) * picture.width() + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// time_ stands in for the main loop's clock, so a view changes frame only when a test advances it.
class AnimatedImageTest : public ::testing::Test {
  protected:
    korvane::test::TempHome home_;
    dispatch::ManualTime time_;
};

TEST_F(AnimatedImageTest, DecodesFramesWithTheirDelaysComposedOnTheCanvas) {
    auto file = home_.root() / "cat.gif";
    // Red over the whole canvas, green on the right half, blue over the whole canvas and then
    // cleared, black on the right half with a zero delay; the GIF loops forever.
    writeGif(file,
             {{10, 0}, {30, 1, /*left=*/4}, {5, 2, 0, DISPOSE_BACKGROUND}, {0, 3, /*left=*/4}}, 0);
    auto gif = AnimatedImage::load(file);
    ASSERT_TRUE(gif) << gif.error().message;
    ASSERT_EQ(gif->frameCount(), 4u);
    EXPECT_EQ(gif->width(), kSide);
    EXPECT_EQ(gif->loopCount(), 0);
    // Delays: 0.1 s, 0.3 s, 0.05 s, and 0 read as 0.1 s.
    EXPECT_DOUBLE_EQ(gif->frame(0).delay, 0.1);
    EXPECT_DOUBLE_EQ(gif->frame(1).delay, 0.3);
    EXPECT_DOUBLE_EQ(gif->frame(2).delay, 0.05);
    EXPECT_DOUBLE_EQ(gif->frame(3).delay, 0.1);
    // 0.1 + 0.3 + 0.05 + 0.1 = 0.55, with the zero delay counted as 0.1.
    EXPECT_NEAR(gif->duration(), 0.55, 1e-9);
    // Frame 1 covers the right half only: the left half still shows frame 0.
    EXPECT_EQ(pixel(gif->frame(1).picture, 1, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(gif->frame(1).picture, 6, 1), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    // Frame 2 is cleared after it shows, so frame 3's left half is transparent.
    EXPECT_EQ(pixel(gif->frame(3).picture, 1, 1), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(gif->frame(3).picture, 6, 1), (std::array<uint8_t, 4>{0, 0, 0, 255}));

    // Bytes that are not a GIF and a path with no file both give a result that tests false.
    EXPECT_FALSE(AnimatedImage::decode({'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'}));
    EXPECT_FALSE(AnimatedImage::load(home_.root() / "missing.gif"));
}

TEST_F(AnimatedImageTest, TheViewShowsEachFrameForItsDelayOnTheMainLoopClock) {
    auto file = home_.root() / "cat.gif";
    // Three full-canvas frames, 0.45 s a round.
    writeGif(file, {{10, 0}, {30, 1}, {5, 2}}, 0);
    auto view = std::make_shared<AnimatedImageView>();
    view->setAnimatedImage(*AnimatedImage::load(file));
    EXPECT_TRUE(view->isAnimating());

    // (step, frame shown after it): 0.1 s, 0.3 s, 0.05 s, then round again.
    const std::vector<std::pair<std::chrono::milliseconds, size_t>> steps{
        {0ms, 0}, {99ms, 0}, {1ms, 1}, {299ms, 1}, {1ms, 2}, {49ms, 2}, {1ms, 0}, {100ms, 1}};
    // The steps add up: 0, 99, 100, 399, 400, 449, 450 and 550 ms. The frame changes at 100, 400
    // and 450 ms, back to 0 there, then to 1 at 450 + 100.
    for (auto [step, expected] : steps) {
        time_.advance(step);
        EXPECT_EQ(view->currentFrameIndex(), expected) << "after " << step.count() << " ms";
    }
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->size(), (Size{kSide, kSide}));

    // Once stopped, the view holds frame 1 however far the clock moves.
    view->stopAnimating();
    time_.advance(1s);
    EXPECT_EQ(view->currentFrameIndex(), 1u);
}

TEST_F(AnimatedImageTest, AGifThatLoopsOnceStopsOnItsLastFrame) {
    auto file = home_.root() / "once.gif";
    // Two frames of 0.1 s each, with a loop count of 1.
    writeGif(file, {{10, 0}, {10, 1}}, 1);
    auto view = std::make_shared<AnimatedImageView>();
    view->setAnimatedImage(*AnimatedImage::load(file));
    // At 150 ms the second frame shows; a second later the view has not wrapped to frame 0 and
    // reports it has stopped animating.
    time_.advance(150ms);
    EXPECT_EQ(view->currentFrameIndex(), 1u);
    time_.advance(1s);
    EXPECT_EQ(view->currentFrameIndex(), 1u);
    EXPECT_FALSE(view->isAnimating());
}

}  // namespace
