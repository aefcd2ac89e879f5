// ctest-label: ui
// Pixel probes on headless renders at 2×. Set KORVANE_UI_RENDER_DIR to keep the PNGs for a
// look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "platform/image/image.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/collection/collection_view.h"
#include "platform/ui/collection/compositional_layout.h"
#include "platform/ui/collection/diffable_data_source.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/draw/render/bitmap_context.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/draw/text/text_layout.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/view/blur_effect_view.h"
#include "platform/ui/view/gradient_view.h"
#include "platform/ui/view/shape_view.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Straight colour of the pixel at a point (2×) of a premultiplied RGBA render.
Color probe(const platform::image::Image& image, Point point, double scale = 2) {
    // Points map to pixels by scaling and flooring, e.g. (50, 199.9) at 2 gives pixel (100, 399),
    // the last row of a 400-pixel image. Dividing by alpha undoes the premultiplication; a clear
    // pixel returns Color::clear() and never divides by zero.
    int x = static_cast<int>(std::floor(point.x * scale));
    int y = static_cast<int>(std::floor(point.y * scale));
    const auto& p = image.pixels();
    size_t i = (static_cast<size_t>(y) * image.width() + x) * 4;
    float a = p[i + 3] / 255.0f;
    if (a == 0) return Color::clear();
    return {p[i] / 255.0f / a, p[i + 1] / 255.0f / a, p[i + 2] / 255.0f / a, a};
}

// Each channel, alpha included, must lie within the same absolute tolerance.
void expectColor(Color actual, Color expected, float tolerance = 0.02f) {
    EXPECT_NEAR(actual.red, expected.red, tolerance);
    EXPECT_NEAR(actual.green, expected.green, tolerance);
    EXPECT_NEAR(actual.blue, expected.blue, tolerance);
    EXPECT_NEAR(actual.alpha, expected.alpha, tolerance);
}

// Writes a PNG only when KORVANE_UI_RENDER_DIR is set, creating the folder; otherwise the test
// renders without writing files.
void keep(View& view, const std::string& name) {
    const char* folder = std::getenv("KORVANE_UI_RENDER_DIR");
    if (!folder) return;
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(HeadlessSurface::writeViewPNG(view, std::filesystem::path(folder) / name).ok());
}

// Draws a text with TextLayout.
class TextView : public View {
  public:
    // Takes over the layout and draws it into the rect that the render asks for.
    TextView(Rect frame, TextLayout layout) : View(frame), layout_(std::move(layout)) {}

  protected:
    void draw(GraphicsContext& context, const Rect& rect) override { layout_.draw(context, rect); }

  private:
    TextLayout layout_;
};

// Opaque primaries used both to paint views and as expected probe colours.
const Color red{1, 0, 0, 1};
const Color green{0, 1, 0, 1};
const Color blue{0, 0, 1, 1};

}  // namespace

// The view is 100 × 200 points and renders at 2× into 200 × 400 pixels. With stops at 0, 0.25 and
// 1, y 50 is a quarter of the way down (green), and y 125 is a fraction of 0.625, half-way from
// 0.25 to 1, giving (0, 0.5, 0.5).
TEST(HeadlessRender, GradientStops) {
    auto view = std::make_shared<GradientView>(Rect{0, 0, 100, 200});
    view->setGradient({{red, green, blue}, {0, 0.25, 1}});
    auto image = HeadlessSurface::renderView(*view);
    keep(*view, "gradient.png");
    ASSERT_EQ(image.width(), 200);
    ASSERT_EQ(image.height(), 400);
    expectColor(probe(image, {50, 0}), red);
    expectColor(probe(image, {50, 50}), green);  // the middle stop at a quarter
    expectColor(probe(image, {50, 199.9}), blue);
    // Half-way between the second and third stops.
    expectColor(probe(image, {50, 125}), {0, 0.5f, 0.5f, 1}, 0.03f);
    // Left to right with two stops.
    view->setGradient({{red, blue}, {}});
    view->setStartPoint({0, 0.5});
    view->setEndPoint({1, 0.5});
    auto across = HeadlessSurface::renderView(*view);
    expectColor(probe(across, {50, 100}), {0.5f, 0, 0.5f, 1}, 0.03f);
}

TEST(HeadlessRender, RoundedCornersMasksAndBorders) {
    auto root = std::make_shared<View>(Rect{0, 0, 200, 100});
    root->setBackgroundColor(Color::black());
    // Only the top corners rounded; the subview is clipped to them.
    auto card = std::make_shared<View>(Rect{0, 0, 100, 100});
    card->setBackgroundColor(Color::white());
    // Only the top two corners take the 20-point radius; clipping makes the red stripe follow the
    // rounded edge.
    card->setCornerRadius(20, RectCorner::topLeft | RectCorner::topRight);
    card->setClipsToBounds(true);
    auto stripe = std::make_shared<View>(Rect{0, 0, 100, 10});
    stripe->setBackgroundColor(red);
    card->addSubview(stripe);
    root->addSubview(card);
    // A circle cut out of a square by its mask path, with a blue border.
    auto dot = std::make_shared<View>(Rect{120, 20, 60, 60});
    dot->setBackgroundColor(green);
    // The mask path is in the dot's own coordinates: the oval fits its 60 × 60 square, so a point
    // 2 points in from the square's corner falls outside the circle.
    dot->setMaskPath(BezierPath::oval({0, 0, 60, 60}));
    root->addSubview(dot);
    auto framed = std::make_shared<View>(Rect{100, 0, 10, 10});
    // The 2-point border lies inside the 10 × 10 frame, so x 100.5 is on it and x 105 falls in the
    // open middle.
    framed->setBorderWidth(2);
    framed->setBorderColor(blue);
    root->addSubview(framed);

    auto image = HeadlessSurface::renderView(*root);
    keep(*root, "corners.png");
    expectColor(probe(image, {1, 1}), Color::black());   // outside the top-left arc
    expectColor(probe(image, {8, 8}), red);              // inside it, the clipped stripe
    expectColor(probe(image, {99, 3}), Color::black());  // top-right arc
    expectColor(probe(image, {1, 99}), Color::white());  // bottom corners stay square
    expectColor(probe(image, {99, 99}), Color::white());
    expectColor(probe(image, {150, 50}), green);           // the mask's centre
    expectColor(probe(image, {122, 22}), Color::black());  // the square's corner, masked
    expectColor(probe(image, {100.5, 5}), blue);           // the border, inside the bounds
    expectColor(probe(image, {105, 5}), Color::black());   // the middle left open
}

TEST(HeadlessRender, InterSemiboldTextWithEmoji) {
    Font semibold = Font::system(40, FontWeight::semibold);
    // The string mixes an emoji, an accented letter and a curly apostrophe. measure(0) is used as
    // the unconstrained size, as with natural below.
    TextLayout layout(AttributedString("Hi 👋 café’s"), semibold, Color::black(),
                      {.alignment = TextAlignment::left});
    Size size = layout.measure(0);
    EXPECT_GT(size.width, 150);
    EXPECT_LT(size.width, 300);
    EXPECT_GT(size.height, 40);
    EXPECT_LT(size.height, 60);
    // The real semibold cut sets wider than the regular one.
    TextLayout regular(AttributedString("Hi café’s"), Font::system(40), Color::black());
    TextLayout bold(AttributedString("Hi café’s"), semibold, Color::black());
    EXPECT_GT(bold.measure(0).width, regular.measure(0).width);

    auto view = std::make_shared<TextView>(Rect{0, 0, 320, 60}, std::move(layout));
    view->setBackgroundColor(Color::white());
    auto image = HeadlessSurface::renderView(*view);
    keep(*view, "text.png");
    // Dark text strokes on the left, a yellow emoji after "Hi ".
    int dark = 0, yellow = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            Color c = probe(image, {x / 2.0, y / 2.0});
            if (c.red < 0.2f && c.green < 0.2f && c.blue < 0.2f) ++dark;
            if (c.red > 0.8f && c.green > 0.6f && c.blue < 0.4f) ++yellow;
        }
    }
    EXPECT_GT(dark, 500);
    EXPECT_GT(yellow, 200);
}

TEST(HeadlessRender, TruncationLinesAndShrinking) {
    TextStyle oneLine{.numberOfLines = 1};
    TextLayout longText(AttributedString("A rather long title that cannot fit"),
                        Font::system(17, FontWeight::semibold), Color::black(), oneLine);
    // One line at 120 points wide cannot hold the title, so it is cut to a single line.
    Size size = longText.measure(120);
    EXPECT_LE(size.width, 120);
    EXPECT_TRUE(longText.isTruncated());
    EXPECT_EQ(longText.lineCount(), 1);

    TextLayout wrapped(AttributedString("A rather long title that cannot fit"), Font::system(17),
                       Color::black(), {.numberOfLines = 2});
    // Two lines stand more than 1.6 times the height of one, yet the text still does not fit.
    Size two = wrapped.measure(120);
    EXPECT_EQ(wrapped.lineCount(), 2);
    EXPECT_GT(two.height, size.height * 1.6);
    EXPECT_TRUE(wrapped.isTruncated());

    TextLayout shrinking(
        AttributedString("Shrinks to fit"), Font::system(17), Color::black(),
        {.numberOfLines = 1, .minimumScaleFactor = 0.5, .adjustsFontSizeToFitWidth = true});
    double natural =
        TextLayout(AttributedString("Shrinks to fit"), Font::system(17), Color::black())
            .measure(0)
            .width;
    // At 80 % of its natural width the text needs about 0.8 of its size, under 0.85 and above the
    // 0.5 floor, so it shrinks without truncating.
    shrinking.measure(natural * 0.8);
    EXPECT_LT(shrinking.appliedScale(), 0.85);
    EXPECT_GE(shrinking.appliedScale(), 0.5);
    EXPECT_FALSE(shrinking.isTruncated());
}

TEST(HeadlessRender, ProgressRingShadowBlurAndTintedIcon) {
    auto root = std::make_shared<View>(Rect{0, 0, 300, 100});
    root->setBackgroundColor(Color::white());
    // A ring at 50 %: from the top, clockwise, round caps.
    auto ring = std::make_shared<ShapeView>(Rect{0, 0, 100, 100});
    // A full circle of radius 40 that starts at the top and runs clockwise; stroke end 0.5 draws
    // only the first half, top to right to bottom.
    ring->setPath(BezierPath::arc({50, 50}, 40, -M_PI / 2, 3 * M_PI / 2, true));
    ring->setStrokeColor(blue);
    ring->setLineWidth(8);
    ring->setLineCap(LineCap::round);
    ring->setStrokeEnd(0.5);
    root->addSubview(ring);
    // A card with a shadow below it.
    auto card = std::make_shared<View>(Rect{110, 10, 60, 40});
    card->setBackgroundColor(green);
    // The shadow sits 8 points below the card, blurred by 4, so it darkens y 53 just under the
    // card's bottom at 50 but does not reach y 75.
    card->setShadow(
        {.color = Color::black(), .opacity = 0.8f, .radius = 4, .offset = {0, 8}, .path = {}});
    root->addSubview(card);
    // Black and white stripes under a dark blur.
    for (int i = 0; i < 10; ++i) {
        auto stripe = std::make_shared<View>(Rect{180.0 + i * 4, 0, 2, 100});
        stripe->setBackgroundColor(Color::black());
        root->addSubview(stripe);
    }
    auto blur = std::make_shared<BlurEffectView>(Rect{180, 50, 40, 50});
    root->addSubview(blur);
    // A template SVG icon tinted red.
    const auto svgPath = std::filesystem::temp_directory_path() / "korvane-ui-test-icon.svg";
    {
        std::ofstream out(svgPath);
        out << R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)"
               R"(<rect x="4" y="4" width="16" height="16" fill="black"/></svg>)";
    }
    // An SVG with only black fill loads as a template image, so the tint colour replaces its
    // colour when drawn.
    auto icon = Image::fromFile(svgPath);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), (Size{24, 24}));
    EXPECT_TRUE(icon->drawsAsTemplate());
    // Draws its image over the whole frame with the view's tint colour.
    class IconView : public View {
      public:
        IconView(Rect frame, Image image) : View(frame), image_(std::move(image)) {}
        void draw(GraphicsContext& context, const Rect& rect) override {
            context.drawImage(image_, rect, 1, tintColor());
        }
        Image image_;
    };
    // The 24-point icon is drawn at 48 points, doubled: its square at 4 to 20 covers x 248 to 280
    // and y 18 to 50. Probe (264, 34) is its middle, and (243, 13) falls in the transparent
    // margin.
    auto iconView = std::make_shared<IconView>(Rect{240, 10, 48, 48}, *icon);
    iconView->setTintColor(red);
    root->addSubview(iconView);
    auto flipped = std::make_shared<IconView>(Rect{240, 60, 40, 20},
                                              Image::filled(green, {1, 1}).withTintColor(blue));
    root->addSubview(flipped);

    auto image = HeadlessSurface::renderView(*root);
    keep(*root, "shapes.png");
    expectColor(probe(image, {90, 50}), blue);            // right side of the ring: drawn
    expectColor(probe(image, {10, 50}), Color::white());  // left side: not yet
    expectColor(probe(image, {50, 10}), blue);            // the start at the top
    expectColor(probe(image, {140, 30}), green);
    Color underCard = probe(image, {140, 53});
    EXPECT_LT(underCard.red, 0.7f);                               // shadowed
    expectColor(probe(image, {140, 75}), Color::white(), 0.05f);  // beyond the shadow's reach
    // Under the blur the stripes mix into a dark grey, above it they stay sharp.
    Color frosted = probe(image, {201, 75});
    EXPECT_LT(frosted.red, 0.6f);
    EXPECT_GT(frosted.red, 0.1f);
    expectColor(probe(image, {203, 25}), Color::white());  // between stripes
    expectColor(probe(image, {264, 34}), red);             // the icon's square, tinted
    expectColor(probe(image, {243, 13}), Color::white());  // its transparent margin
    expectColor(probe(image, {260, 70}), blue);            // a colour image re-tinted
    std::filesystem::remove(svgPath);
}

// A disabled button dims its icon, unless it has an icon of its own for the disabled state or
// is told not to; enabled again it draws at full strength.
TEST(HeadlessRender, ADisabledButtonDimsItsIcon) {
    // A white icon over black, so the red channel at the centre gives the strength the icon is
    // drawn at; when dimmed it should equal kDisabledImageAlpha.
    const Image white = Image::filled(Color::white(), {20, 20});
    struct Case {
        const char* what;
        bool enabled;
        bool ownDisabledIcon;
        bool adjusts;
        float expectedRed;
    };
    const Case cases[] = {
        {"enabled", true, false, true, 1.0f},
        {"disabled", false, false, true, Button::kDisabledImageAlpha},
        {"disabled with its own disabled icon", false, true, true, 1.0f},
        {"disabled, dimming turned off", false, false, false, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = std::make_shared<View>(Rect{0, 0, 40, 40});
        root->setBackgroundColor(Color::black());
        auto button = std::make_shared<Button>(Rect{0, 0, 40, 40});
        button->setImage(white.withRenderingMode(ImageRenderingMode::alwaysOriginal),
                         ControlState::normal);
        if (c.ownDisabledIcon) {
            button->setImage(white.withRenderingMode(ImageRenderingMode::alwaysOriginal),
                             ControlState::disabled);
        }
        button->setAdjustsImageWhenDisabled(c.adjusts);
        // Every button is disabled first, so the enabled case checks that enabling it again brings
        // back full strength.
        button->setEnabled(false);
        button->setEnabled(c.enabled);
        root->addSubview(button);
        // Lays out the button so its icon is placed before the render.
        root->layoutIfNeeded();
        auto image = HeadlessSurface::renderView(*root);
        EXPECT_NEAR(probe(image, {20, 20}).red, c.expectedRed, 0.02f);
    }
}

TEST(HeadlessRender, BitmapImagesKeepTheirScaleAndFlip) {
    // A 4 × 2 pixel picture at 2 pixels per point: 2 × 1 points, left half red.
    std::vector<uint8_t> pixels;
    // Rows of 4 RGBA pixels: columns 0 and 1 red, columns 2 and 3 blue.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            bool left = x < 2;
            pixels.insert(pixels.end(), {static_cast<uint8_t>(left ? 255 : 0), 0,
                                         static_cast<uint8_t>(left ? 0 : 255), 255});
        }
    auto bitmap =
        *platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, 4, 2, pixels,
                                            platform::image::ColorSpace::deviceRGB);
    // At scale 2 the 4 × 2 pixels become 2 × 1 points.
    Image picture = Image::fromBitmap(bitmap, 2);
    EXPECT_EQ(picture.size(), (Size{2, 1}));
    EXPECT_FALSE(picture.drawsAsTemplate());
    auto plain = picture.rasterize(2);
    // Point (0.25, 0.25) at 2× is pixel (0, 0).
    expectColor(probe(plain, {0.25, 0.25}), red);
    // Mirrored, pixel (0, 0) turns blue, and point (1.75, 0.75) maps to pixel (3, 1), now red.
    auto mirrored = picture.horizontallyFlipped().rasterize(2);
    expectColor(probe(mirrored, {0.25, 0.25}), blue);
    expectColor(probe(mirrored, {1.75, 0.75}), red);
}

TEST(HeadlessRender, SurfaceRendersTheWindowWithAnimationsOnItsClock) {
    HeadlessSurface surface({.size = {100, 100}, .scale = 2, .safeAreaInsets = {}});
    auto square = std::make_shared<View>(Rect{0, 0, 100, 100});
    square->setBackgroundColor(Color::white());
    surface.window().addSubview(square);
    surface.render();
    expectColor(surface.pixelAt({50, 50}), Color::white());
    // Changes inside animate move only with the surface's clock: after advance(0.5) a linear
    // one-second fade has alpha 0.5.
    animate({.duration = 1, .curve = TimingCurve::linear()}, [&] { square->setAlpha(0); });
    surface.advance(0.5);
    surface.render();
    expectColor(surface.pixelAt({50, 50}), {0.5f, 0.5f, 0.5f, 1}, 0.02f);  // over black
}

TEST(HeadlessRender, AGridMidDragShowsItsScrollIndicatorClearOfTheBars) {
    // A phone screen with a notch and a home indicator; a two-column grid fills it.
    HeadlessSurface surface({.size = {390, 844}, .scale = 2, .safeAreaInsets = {47, 0, 34, 0}});
    using Dim = CompositionalDimension;
    // Two items a row, each 180 points tall, with 16 between items, between rows and around the
    // section.
    CompositionalSize size{Dim::fractionalWidth(1), Dim::absolute(180)};
    auto group = CompositionalGroup::horizontal(size, CompositionalItem{size}, 2);
    group.interItemSpacing = 16;
    auto grid = std::make_shared<CollectionView>(
        Rect{0, 0, 390, 844}, std::make_shared<CompositionalLayout>(
                                  CompositionalSection{group, 16, EdgeInsets{16, 16, 16, 16}}));
    grid->setBackgroundColor(Color::white());
    grid->registerCell("Tile", [] { return std::make_shared<CollectionViewCell>(); });
    auto source = DiffableDataSource<int, int>::make(
        grid, [](CollectionView& view, const IndexPath& path, const int& item) {
            auto cell = view.dequeueReusableCell("Tile", path);
            cell->contentView().setBackgroundColor(
                Color::fromRGBA8(static_cast<uint8_t>(60 + item * 7 % 140), 90,
                                 static_cast<uint8_t>(200 - item * 5 % 120)));
            cell->contentView().setCornerRadius(16);
            return cell;
        });
    DiffableDataSource<int, int>::Snapshot snapshot;
    snapshot.appendSections({0});
    std::vector<int> items(40);
    for (int i = 0; i < 40; ++i) items[i] = i;
    snapshot.appendItems(items);
    source->apply(snapshot, false);
    surface.window().addSubview(grid);
    surface.tick();
    // At rest the first row starts below the notch.
    surface.render();
    // The offset of -47 matches the top safe-area inset, so the first row starts below the notch.
    // y 55 lies in the white 16-point section inset, while y 153 is in the middle of a tile, whose
    // green channel is 90/255.
    EXPECT_EQ(grid->contentOffset(), (Point{0, -47}));
    expectColor(surface.pixelAt({100, 47 + 8}), Color::white());
    EXPECT_LT(surface.pixelAt({100, 47 + 16 + 90}).green, 0.5f);  // a tile

    // The touch moves up 300 points 0.1 s after it begins; tick lets the grid handle the move and
    // show its indicator.
    surface.window().sendTouch(1, TouchPhase::began, {200, 600});
    surface.advance(0.1);
    surface.window().sendTouch(1, TouchPhase::moved, {200, 300});
    surface.tick();
    auto bar = grid->verticalScrollIndicator();
    ASSERT_TRUE(bar);
    // The indicator's bounds converted into window coordinates, checked to lie between the
    // 47-point top inset and 844 - 34 = 810.
    Rect onScreen = bar->convertRectTo(bar->bounds(), nullptr);
    surface.render();
    // A grey bar over the white margin at the trailing edge, inside the safe area.
    EXPECT_GE(onScreen.minY(), 47);
    EXPECT_LE(onScreen.maxY(), 844 - 34);
    // Grey at three quarters over white.
    expectColor(surface.pixelAt(onScreen.center()), {0.625f, 0.625f, 0.625f, 1}, 0.03f);
    // 4 points above the bar the margin is white again, so the bar ends where its rect says.
    expectColor(surface.pixelAt({onScreen.center().x, onScreen.minY() - 4}), Color::white());
    if (const char* folder = std::getenv("KORVANE_UI_RENDER_DIR")) {
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(surface.writePNG(std::filesystem::path(folder) / "grid_mid_drag.png").ok());
    }
    // Ends touch 1, begun above, so the drag does not stay open.
    surface.window().sendTouch(1, TouchPhase::ended, {200, 300});
}
