// ctest-label: ui
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/ui/confetti.h"
#include "platform/image/image.h"
#include "platform/ui/draw/text/text_layout.h"
#include "platform/ui/host/headless_surface.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace platform;
using namespace platform::ui;

namespace {

// The straight alpha and colour of a confettiPixel of a premultiplied RGBA picture.
Color confettiPixel(const platform::image::Image& image, int x, int y) {
    const auto& p = image.pixels();
    size_t i = (static_cast<size_t>(y) * image.width() + x) * 4;
    float a = p[i + 3] / 255.0f;
    if (a == 0) return Color::clear();
    return {p[i] / 255.0f / a, p[i + 1] / 255.0f / a, p[i + 2] / 255.0f / a, a};
}

struct ConfettiStage {
    HeadlessSurface surface;
    std::shared_ptr<ConfettiView> view;
    explicit ConfettiStage(Rect frame = {0, 0, 390, 844}, unsigned seed = 7) {
        view = std::make_shared<ConfettiView>(frame, ConfettiLayer::seededRandom(seed));
        surface.window().addSubview(view);
        surface.tick();
    }
    ConfettiLayer& layer() { return view->confettiLayer(); }
    double now() { return surface.window().clock().now(); }
};

}  // namespace

TEST(Confetti, ABurstWaitsForASizeAndThenRunsOnce) {
    ConfettiStage s(Rect{0, 0, 0, 0});
    s.layer().startConfetti(ConfettiType::makeShape(ConfettiShape::circle()), 0.25);
    EXPECT_TRUE(s.layer().pieces().empty());
    EXPECT_TRUE(s.layer().waitingBurst());
    EXPECT_DOUBLE_EQ(s.layer().delay(), 0.25);
    s.view->setFrame({0, 0, 390, 844});
    s.surface.tick();
    EXPECT_EQ(s.layer().pieces().size(), 17u);
    EXPECT_FALSE(s.layer().waitingBurst());
    EXPECT_EQ(s.layer().frame(), (Rect{0, 0, 390, 844}));
    s.view->setFrame({0, 0, 300, 600});
    s.surface.tick();
    EXPECT_EQ(s.layer().pieces().size(), 17u);
}

TEST(Confetti, PiecesRiseFadeAndLeaveOnTime) {
    ConfettiStage s;
    double start = s.now();
    s.layer().startConfetti(ConfettiType::emoji("🎉"), 0);
    const auto pieces = s.layer().pieces();
    ASSERT_EQ(pieces.size(), 17u);
    TextLayout emoji(AttributedString("🎉"), Font::system(32), Color::black());
    Size glyph = emoji.measure(0);
    double firstBegin = 10;
    for (const auto& piece : pieces) {
        ASSERT_EQ(piece->animations().size(), 2u);
        const BasicAnimation& rise = piece->animations()[0];
        const BasicAnimation& fade = piece->animations()[1];
        double scale = piece->size().width / glyph.width;
        EXPECT_GE(scale, 1.2);
        EXPECT_LE(scale, 2.0);
        EXPECT_NEAR(piece->size().height / glyph.height, scale, 1e-9);
        // Starts just below the bottom edge, somewhere across it.
        EXPECT_DOUBLE_EQ(piece->position().y, 844 + piece->size().height / 2);
        EXPECT_GE(piece->position().x, 0);
        EXPECT_LE(piece->position().x, 390);
        // Its top stops 50 to 80 points above the middle.
        double top = rise.toValue - piece->size().height / 2;
        EXPECT_GE(top, 422 - 80);
        EXPECT_LE(top, 422 - 50);
        EXPECT_EQ(rise.keyPath, "position.y");
        EXPECT_EQ(fade.keyPath, "opacity");
        EXPECT_GE(rise.beginTime - start, 0);
        EXPECT_LE(rise.beginTime - start, 0.6);
        EXPECT_GE(rise.duration, 0.7);
        EXPECT_LE(rise.duration, 1.2);
        // The fade lasts 0.1 to 0.6 s and ends with the rise.
        EXPECT_GE(fade.duration, 0.1 - 1e-9);
        EXPECT_LE(fade.duration, 0.6 + 1e-9);
        EXPECT_NEAR(fade.endTime(), rise.endTime(), 1e-9);
        EXPECT_TRUE(rise.fillForwards && !rise.removedOnCompletion);
        firstBegin = std::min(firstBegin, rise.beginTime - start);
    }
    EXPECT_LE(firstBegin, 0.6);

    // Mid-flight a piece is on its way up; at its end it rests where its top meets the end.
    const auto& piece = pieces.front();
    const BasicAnimation& rise = piece->animations()[0];
    EXPECT_DOUBLE_EQ(piece->presentedPosition(rise.beginTime - 0.01).y, piece->position().y);
    double mid = piece->presentedPosition(rise.beginTime + rise.duration / 2).y;
    EXPECT_LT(mid, piece->position().y);
    EXPECT_DOUBLE_EQ(piece->presentedPosition(rise.endTime()).y, rise.toValue);
    EXPECT_FLOAT_EQ(piece->presentedOpacity(rise.endTime()), 0);

    // All gone by 1.8 s; the window keeps drawing until then.
    for (int i = 0; i < 108; ++i) s.surface.advance(1.0 / 60);
    EXPECT_TRUE(s.layer().pieces().empty());
}

TEST(Confetti, TheSameSeedMakesTheSameBurst) {
    ConfettiStage a(Rect{0, 0, 390, 844}, 42), b(Rect{0, 0, 390, 844}, 42);
    a.layer().startConfetti(ConfettiType::makeShape(ConfettiShape::square()), 0.5);
    b.layer().startConfetti(ConfettiType::makeShape(ConfettiShape::square()), 0.5);
    ASSERT_EQ(a.layer().pieces().size(), b.layer().pieces().size());
    for (size_t i = 0; i < a.layer().pieces().size(); ++i) {
        EXPECT_EQ(a.layer().pieces()[i]->position(), b.layer().pieces()[i]->position());
        EXPECT_EQ(a.layer().pieces()[i]->animations()[0].toValue,
                  b.layer().pieces()[i]->animations()[0].toValue);
        // The delay comes on top of each piece's own begin time.
        EXPECT_GE(a.layer().pieces()[i]->animations()[0].beginTime - a.now(), 0.5);
    }
}

TEST(Confetti, ShapePictures) {
    // No colour: white. 12 × 12 points at 2 pixels per point.
    auto square = ConfettiType::makeShape(ConfettiShape::square()).image();
    EXPECT_EQ(square.size(), (Size{12, 12}));
    auto bitmap = square.rasterize(2);
    EXPECT_EQ(confettiPixel(bitmap, 12, 12), Color::white());
    // A triangle points up: at the top only the middle is filled, at the bottom all of it.
    auto red = Color{1, 0, 0, 1};
    auto triangle = ConfettiType::makeShape(ConfettiShape::triangle(), red).image().rasterize(2);
    EXPECT_GT(confettiPixel(triangle, 12, 3).alpha, 0.9f);
    EXPECT_EQ(confettiPixel(triangle, 1, 3).alpha, 0.0f);
    EXPECT_GT(confettiPixel(triangle, 1, 22).alpha, 0.9f);
    EXPECT_GT(confettiPixel(triangle, 22, 22).alpha, 0.9f);
    EXPECT_NEAR(confettiPixel(triangle, 12, 20).red, 1.0f, 0.02f);
    // A circle leaves its corners empty.
    auto circle = ConfettiType::makeShape(ConfettiShape::circle()).image().rasterize(2);
    EXPECT_EQ(confettiPixel(circle, 0, 0).alpha, 0.0f);
    EXPECT_GT(confettiPixel(circle, 12, 12).alpha, 0.9f);
    // An image piece is the image itself; its colour is not applied.
    auto picture = Image::filled(Color{0, 0, 1, 1}, {20, 10});
    EXPECT_EQ(ConfettiType::makeImage(picture, red).image(), picture);
}

TEST(Confetti, MidBurstPicture) {
    korvane::test::TempHome home;
    ConfettiStage s;
    s.view->setBackgroundColor(Color::fromRGBA8(20, 20, 40));
    s.layer().startConfetti(
        ConfettiType::makeShape(ConfettiShape::triangle(), Color{1, 0.8f, 0, 1}), 0);
    s.surface.advance(0.7);
    s.surface.render();
    // Some pieces are in the air between the middle and the bottom.
    int lit = 0;
    for (double y = 300; y < 844; y += 2)
        for (double x = 0; x < 390; x += 2)
            if (s.surface.pixelAt({x, y}).red > 0.5f) ++lit;
    EXPECT_GT(lit, 20);
    auto out = home.root() / "confetti.png";
    EXPECT_TRUE(s.surface.writePNG(out));
}
