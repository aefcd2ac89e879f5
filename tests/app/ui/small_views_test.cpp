// ctest-label: ui
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/palette.h"
#include "app/ui/bubble_view.h"
#include "app/ui/circle_progress.h"
#include "app/ui/dotted_view.h"
#include "app/ui/face_mask_view.h"
#include "app/ui/headings.h"
#include "app/ui/tag_view.h"
#include "platform/image/image.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/view/shape_view.h"

using namespace korvane;
using namespace platform::ui;
using platform::Color;
using platform::Rect;

namespace {

// True only when all four channels, alpha included, differ by less than the tolerance. Rendered
// pixels are compared loosely rather than for exact equality.
bool near(Color a, Color b, float tolerance = 0.03f) {
    return std::abs(a.red - b.red) < tolerance && std::abs(a.green - b.green) < tolerance &&
           std::abs(a.blue - b.blue) < tolerance && std::abs(a.alpha - b.alpha) < tolerance;
}

// A headless window with one view at `frame`, laid out and drawn.
struct Scene {
    // The white clear colour makes uncovered pixels read as white, which the mask and arc checks
    // rely on.
    HeadlessSurface surface{SurfaceOptions{.clearColor = Color::white()}};
    // Adds the view, lays it out with tick and renders, so pixelAt can be called right after
    // construction.
    explicit Scene(const ViewPtr& view) {
        surface.window().addSubview(view);
        surface.tick();
        surface.render();
    }
    Color at(platform::Point p) const { return surface.pixelAt(p); }
};

}  // namespace

TEST(TagViewTest, StylesColourBackgroundAndText) {
    struct Case {
        TagStyle style;
        Color background;
        Color text;
    };
    const Case cases[] = {
        {TagStyle::primary, Palette::primary(), Color::white()},
        {TagStyle::yellow, Palette::yellow(), Palette::black()},
        {TagStyle::dark, Palette::black().withAlpha(0.64f), Color::white()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        // The model holds the text, an optional icon name and the style; nullopt means no icon.
        auto tag = TagView::create(TagModel{"New", std::nullopt, c.style});
        EXPECT_EQ(tag->backgroundColor(), c.background);
        EXPECT_EQ(tag->label()->textColor(), c.text);
        EXPECT_EQ(tag->label()->text(), std::optional<std::string>("New"));
    }
}

TEST(TagViewTest, WithoutAnIconOnlyTheTextTakesSpaceAndTheTagStaysACapsule) {
    auto plain = TagView::create(TagModel{"Hot", std::nullopt, TagStyle::dark});
    auto withIcon = TagView::create(TagModel{"Hot", "picClear", TagStyle::dark});
    EXPECT_TRUE(plain->imageView()->isHidden());
    EXPECT_FALSE(withIcon->imageView()->isHidden());
    ASSERT_TRUE(withIcon->imageView()->image().has_value());

    HeadlessSurface surface;
    for (const auto& tag : {plain, withIcon}) {
        // Autoresizing translation is turned off, so each tag's size comes from its own
        // constraints and intrinsic content once the surface ticks.
        tag->setTranslatesAutoresizingMaskIntoConstraints(false);
        surface.window().addSubview(tag);
    }
    surface.tick();
    double text = plain->label()->intrinsicContentSize().width;
    // Padding 8 + text + 8; the hidden icon and its 2-point gap take nothing.
    EXPECT_NEAR(plain->frame().width(), text + 16, 0.5);
    // The visible icon adds its own width plus the 2-point gap, so the tag must grow by more than
    // 2.
    EXPECT_GT(withIcon->frame().width(), plain->frame().width() + 2);
    // 3 + line + 3 high, rounded to half of it.
    EXPECT_NEAR(plain->cornerRadius(), plain->frame().height() / 2, 1e-9);

    // A fixed height of 23 points rounds by 11.5.
    plain->heightAnchor().constraintEqualToConstant(23)->setActive(true);
    surface.tick();
    EXPECT_DOUBLE_EQ(plain->frame().height(), 23);
    // Half of the fixed 23-point height is 11.5, so the corner radius follows a height set by a
    // constraint, not only the intrinsic one.
    EXPECT_DOUBLE_EQ(plain->cornerRadius(), 11.5);
}

TEST(FaceMaskViewTest, PaintsOnlyTheCornersOutsideTheRoundedHole) {
    // dim is the mask's default fill. Drawn over white at alpha 0.64, black leaves 1 − 0.64 = 0.36
    // in each channel, which is the seen value.
    const Color dim = Palette::black().withAlpha(0.64f);
    const Color seen = Color{0.36f, 0.36f, 0.36f, 1};  // "black" at 0.64 over white
    {
        auto mask = std::make_shared<FaceMaskView>(Rect{0, 0, 200, 300});
        EXPECT_EQ(mask->color(), dim);
        Scene scene(mask);  // radius 0: nothing shows
        EXPECT_TRUE(near(scene.at({1, 1}), Color::white()));
        EXPECT_TRUE(near(scene.at({100, 150}), Color::white()));
    }
    auto mask = std::make_shared<FaceMaskView>(Rect{0, 0, 200, 300});
    // On a 200×300 hole, a radius of 100 turns the top and bottom into half-circles. Pixels 2
    // points from each corner lie outside the curve and show dim, while the centre and (100, 2),
    // just under the top of the arc, stay white.
    mask->setMaskCornerRadius(100);  // half the width: a capsule stays open
    Scene scene(mask);
    const platform::Point corners[] = {{2, 2}, {197, 2}, {2, 297}, {197, 297}};
    for (platform::Point corner : corners) {
        EXPECT_TRUE(near(scene.at(corner), seen)) << corner.x << "," << corner.y;
    }
    EXPECT_TRUE(near(scene.at({100, 150}), Color::white()));
    EXPECT_TRUE(near(scene.at({100, 2}), Color::white()));  // the top of the arc is open
    // The mask does not take user interaction, so it should not catch touches meant for views
    // beneath it.
    EXPECT_FALSE(mask->isUserInteractionEnabled());
}

TEST(DottedViewTest, DotsAndTheHighlightedOne) {
    const Color on = Color::white();
    const Color off = Color::white().withAlpha(0.48f);
    // A dot counts as lit only if its background is exactly white. The dimmed white at 0.48 counts
    // as unlit.
    auto colours = [](DottedView& dots) {
        std::vector<bool> lit;
        for (const auto& dot : dots.stackView()->arrangedSubviews())
            lit.push_back(dot->backgroundColor() == Color::white());
        return lit;
    };
    struct Step {
        const char* what;
        std::optional<int> count;
        std::optional<int> index;
        std::vector<bool> lit;
    };
    // The steps run in order on one view, and a missing count or index leaves that setting
    // unchanged. An index outside 0 to count−1 (5 or −1 with 3 dots) lights nothing. Rebuilding
    // with 4 keeps the index 1 set two steps before, so the second dot is lit.
    const Step steps[] = {
        {"no dots", 0, std::nullopt, {}},
        {"three dots, first current", 3, std::nullopt, {true, false, false}},
        {"third page", std::nullopt, 2, {false, false, true}},
        {"index past the dots", std::nullopt, 5, {false, false, false}},
        {"negative index", std::nullopt, -1, {false, false, false}},
        {"back on the second", std::nullopt, 1, {false, true, false}},
        {"rebuilt with four keeps the second", 4, std::nullopt, {false, true, false, false}},
        {"none again", 0, std::nullopt, {}},
    };
    auto dots = std::make_shared<DottedView>();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.count) dots->setDotsCount(*step.count);
        if (step.index) dots->setCurrentIndex(*step.index);
        EXPECT_EQ(colours(*dots), step.lit);
        // The stack holds one subview per dot, so changing the count replaces the old dots rather
        // than adding to them.
        EXPECT_EQ(dots->stackView()->subviews().size(), step.lit.size());
        for (const auto& dot : dots->stackView()->arrangedSubviews()) {
            EXPECT_TRUE(dot->backgroundColor() == on || dot->backgroundColor() == off);
        }
    }

    // Laid out: 8-point circles 12 apart.
    dots->setDotsCount(3);
    dots->setTranslatesAutoresizingMaskIntoConstraints(false);
    HeadlessSurface surface;
    surface.window().addSubview(dots);
    surface.tick();
    const auto& placed = dots->stackView()->arrangedSubviews();
    ASSERT_EQ(placed.size(), 3u);
    // x positions 0, 20 and 40 come from 8-point dots plus 12 points of spacing. The stack is 8 +
    // 12 + 8 + 12 + 8 = 48 wide, and a radius of 4 is half the 8-point size.
    EXPECT_EQ(placed[0]->frame(), (Rect{0, 0, 8, 8}));
    EXPECT_EQ(placed[1]->frame(), (Rect{20, 0, 8, 8}));
    EXPECT_EQ(placed[2]->frame(), (Rect{40, 0, 8, 8}));
    EXPECT_EQ(placed[0]->cornerRadius(), 4);
    EXPECT_EQ(dots->stackView()->frame().size, (platform::Size{48, 8}));
}

TEST(BubbleViewTest, ProcessingBubbleHoldsTheHeadingBesideASmallRing) {
    auto bubble = ProcessingBubbleView::create();
    EXPECT_EQ(bubble->cornerRadius(), 24);
    EXPECT_EQ(bubble->backgroundColor(), Palette::secondary());
    auto heading = bubble->headingView();
    EXPECT_EQ(heading->titleLabel()->text(), std::optional<std::string>("We generate a video"));
    // U+00A0 non-breaking spaces bind "in", "5" and "sec" so the line cannot wrap between them.
    EXPECT_EQ(heading->subtitleLabel()->text(),
              std::optional<std::string>("We’ll make a video in\u00A05\u00A0sec"));
    EXPECT_EQ(heading->titleLabel()->textColor(), Color::white().withAlpha(0.48f));
    EXPECT_EQ(heading->subtitleLabel()->font(), Font::system(19, FontWeight::semibold));
    auto ring = bubble->progressView();
    EXPECT_EQ(ring->lineWidth(), 6);
    // The width is checked both on the ring and on the layer that strokes it, so the setting must
    // reach the drawing layer.
    EXPECT_EQ(ring->strokeLayer()->lineWidth(), 6);
    EXPECT_EQ(ring->label()->font(), Font::system(13, FontWeight::semibold));
    EXPECT_EQ(ring->label()->text(), std::optional<std::string>("0%"));

    HeadlessSurface surface;
    bubble->setTranslatesAutoresizingMaskIntoConstraints(false);
    surface.window().addSubview(bubble);
    // At a width of 358, the 48×48 ring ends 28 in from the right, at 330. The heading runs from
    // 16 to the ring's left edge, and the stack sits 16 from the top and the bottom.
    bubble->widthAnchor().constraintEqualToConstant(358)->setActive(true);
    surface.tick();
    EXPECT_EQ(ring->frame().size, (platform::Size{48, 48}));
    // The ring is nested inside the bubble's stack, so its frame is converted into the bubble's
    // coordinates before edges are compared.
    Rect ringInBubble = ring->convertRectTo(ring->bounds(), bubble.get());
    EXPECT_NEAR(ringInBubble.maxX(), 358 - 28, 0.5);
    Rect headingInBubble = heading->convertRectTo(heading->bounds(), bubble.get());
    EXPECT_NEAR(headingInBubble.minX(), 16, 0.5);
    // The heading takes the free width up to the ring.
    EXPECT_NEAR(headingInBubble.maxX(), ringInBubble.minX(), 0.5);
    EXPECT_NEAR(bubble->stackView()->frame().minY(), 16, 0.5);
    EXPECT_NEAR(bubble->frame().height() - bubble->stackView()->frame().maxY(), 16, 0.5);
}

TEST(BubbleViewTest, SimpleBubbleShowsTheNoticeWithItsEmoji) {
    auto bubble = SimpleBubbleView::create();
    EXPECT_EQ(bubble->titleLabel()->text(), std::optional<std::string>("Don’t close the app"));
    EXPECT_EQ(bubble->emojiLabel()->text(), std::optional<std::string>("\U0001F52B"));
    EXPECT_EQ(bubble->backgroundColor(), Palette::secondary());

    HeadlessSurface surface;
    bubble->setTranslatesAutoresizingMaskIntoConstraints(false);
    surface.window().addSubview(bubble);
    bubble->widthAnchor().constraintEqualToConstant(358)->setActive(true);
    surface.tick();
    // In bubble coordinates, the emoji ends 30 in from the right, at 328, and the title fills from
    // 16 up to the emoji's left edge.
    Rect emoji = bubble->emojiLabel()->convertRectTo(bubble->emojiLabel()->bounds(), bubble.get());
    EXPECT_NEAR(emoji.maxX(), 358 - 30, 0.5);
    Rect title = bubble->titleLabel()->convertRectTo(bubble->titleLabel()->bounds(), bubble.get());
    EXPECT_NEAR(title.minX(), 16, 0.5);
    EXPECT_NEAR(title.maxX(), emoji.minX(), 0.5);
}

// A ring placed by constraints keeps its percentage in its middle (the ring centres its label
// by constraints made in its constructor).
TEST(CircleProgressLayoutTest, LabelStaysCentredUnderConstraints) {
    HeadlessSurface surface;
    auto ring = std::make_shared<CircleProgress>();
    ring->setTranslatesAutoresizingMaskIntoConstraints(false);
    surface.window().addSubview(ring);
    LayoutConstraint::activate({
        ring->leadingAnchor().constraintEqualTo(surface.window().leadingAnchor(), 100),
        ring->topAnchor().constraintEqualTo(surface.window().topAnchor(), 200),
        ring->widthAnchor().constraintEqualToConstant(48),
        ring->heightAnchor().constraintEqualToConstant(48),
    });
    // The progress rate is set before layout. The label's frame is in the ring's own coordinates,
    // so a centred label has its middle at (24, 24), not at (124, 224) in the window.
    ring->setProgressRate(0.5);
    surface.tick();
    EXPECT_EQ(ring->frame(), (Rect{100, 200, 48, 48}));
    auto label = ring->label();
    EXPECT_NEAR(label->frame().midX(), 24, 0.5);
    EXPECT_NEAR(label->frame().midY(), 24, 0.5);
}
