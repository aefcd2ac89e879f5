// ctest-label: ui
#include <gtest/gtest.h>

#include "app/core/palette.h"
#include "app/ui/theme_button.h"
#include "platform/image/image.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/draw/render/bitmap_context.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/view/blur_effect_view.h"

using namespace korvane;
using namespace platform::ui;
using platform::Color;
using platform::EdgeInsets;
using Theme = ButtonBuilder::Theme;
using Style = ButtonBuilder::Style;
using Corner = ButtonBuilder::Style::CornerType;

namespace {

// The colour a 1 × 1 state background paints.
std::optional<Color> colourOf(const std::optional<Image>& image) {
    // Rasterizes at scale 1 and reads the first pixel's RGBA bytes, dividing the colour by alpha
    // to undo premultiplication. For example, bytes (64, 0, 0, 128) give alpha ≈ 0.5 and red ≈
    // 0.5. Zero alpha, or fewer than four bytes, returns clear, which also avoids dividing by
    // zero; a missing image gives nullopt.
    if (!image) return std::nullopt;
    auto bitmap = image->rasterize(1);
    const auto& p = bitmap.pixels();
    if (p.size() < 4 || p[3] == 0) return Color::clear();
    float a = p[3] / 255.0f;
    return Color{p[0] / 255.0f / a, p[1] / 255.0f / a, p[2] / 255.0f / a, a};
}

void expectNear(const std::optional<Color>& actual, const std::optional<Color>& expected) {
    // An ASSERT inside a void helper returns only from the helper. A presence mismatch therefore
    // fails the test without ever reading an empty optional.
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (!actual) return;
    EXPECT_NEAR(actual->red, expected->red, 0.02);
    EXPECT_NEAR(actual->green, expected->green, 0.02);
    EXPECT_NEAR(actual->blue, expected->blue, 0.02);
    EXPECT_NEAR(actual->alpha, expected->alpha, 0.01);
}

// A solid 20×20 image. Only the tint that the button gives it in each state is checked, not its
// own colour.
Image icon() {
    return Image::filled(Color::black(), {20, 20});
}

}  // namespace

TEST(ThemeButtonTest, ANewButtonIsPrimaryLargeRounded) {
    auto button = ThemeButton::create();
    EXPECT_EQ(button->theme(), Theme::primary);
    EXPECT_EQ(button->style(), Style::large(Corner::rounded));
    EXPECT_EQ(button->cornerRadius(), 12);
    EXPECT_TRUE(button->clipsToBounds());
    EXPECT_EQ(button->titleLabel()->font(), Font::system(17, FontWeight::semibold));
    // Icon-only padding until it has a title, widened by 2 left and right.
    EXPECT_EQ(button->contentEdgeInsets(), (EdgeInsets{16, 18, 16, 18}));
    button->setTitle("Next", ControlState::normal);
    // A title switches to the titled insets: 15 above and 17 below, 26 at each side. It also
    // offsets the image and title insets by −2 on opposite sides.
    EXPECT_EQ(button->contentEdgeInsets(), (EdgeInsets{15, 26, 17, 26}));
    EXPECT_EQ(button->imageEdgeInsets(), (EdgeInsets{0, -2, 0, 0}));
    EXPECT_EQ(button->titleEdgeInsets(), (EdgeInsets{0, 0, 0, -2}));
    expectNear(colourOf(button->backgroundImage(ControlState::normal)), Palette::primary());
    EXPECT_EQ(button->titleColor(ControlState::normal), Color::white());
}

TEST(ThemeButtonTest, StateColoursOfEveryTheme) {
    for (Theme theme : {Theme::primary, Theme::secondary, Theme::blur, Theme::dark}) {
        SCOPED_TRACE(int(theme));
        // stateColors is the per-theme table, and every state is checked against it. The
        // background images are decoded through colourOf.
        auto expected = ButtonBuilder::stateColors(theme);
        auto button = ThemeButton::create();
        button->setTheme(theme);
        // An image is set so each state has an image whose tint can be read.
        button->setImage(icon());
        expectNear(colourOf(button->backgroundImage(ControlState::normal)),
                   expected.backgroundNormal);
        expectNear(colourOf(button->backgroundImage(ControlState::highlighted)),
                   expected.backgroundHighlighted);
        expectNear(colourOf(button->backgroundImage(ControlState::disabled)),
                   expected.backgroundDisabled);
        EXPECT_EQ(button->titleColor(ControlState::highlighted), expected.titleHighlighted);
        EXPECT_EQ(button->titleColor(ControlState::disabled), expected.titleDisabled);
        EXPECT_EQ(button->image(ControlState::normal)->tintColor(), expected.titleNormal);
        EXPECT_EQ(button->image(ControlState::highlighted)->tintColor(), expected.titleHighlighted);
        EXPECT_EQ(button->image(ControlState::disabled)->tintColor(), expected.titleDisabled);
        EXPECT_EQ(button->blurView()->isHidden(), theme != Theme::blur);
        // Pressing dims only what the table says; disabling shows white at 0.48.
        button->setHighlighted(true);
        EXPECT_EQ(button->currentTitleColor(), expected.titleHighlighted);
        button->setHighlighted(false);
        // Highlighting is cleared first, so the title colour read next reflects only the disabled
        // state.
        button->setEnabled(false);
        EXPECT_EQ(button->currentTitleColor(), Color::white().withAlpha(0.48f));
    }
    // Two buttons share their backgrounds.
    EXPECT_EQ(ThemeButton::sharedBackground(Theme::dark, ControlState::highlighted),
              ThemeButton::sharedBackground(Theme::dark, ControlState::highlighted));
}

TEST(ThemeButtonTest, BlurSitsBelowTheIconAndGoesAwayWithTheTheme) {
    auto button = ThemeButton::create();
    button->setImage(icon());
    button->setTheme(Theme::blur);
    const auto& subviews = button->subviews();
    auto blur = std::find(subviews.begin(), subviews.end(), ViewPtr(button->blurView()));
    auto image = std::find(subviews.begin(), subviews.end(), ViewPtr(button->imageView()));
    ASSERT_NE(blur, subviews.end());
    // The blur view must sit directly before the image view among the subviews, so it is drawn
    // beneath the icon.
    EXPECT_EQ(blur + 1, image);
    // The blur theme has no normal background image.
    EXPECT_FALSE(button->backgroundImage(ControlState::normal));
    button->setTheme(Theme::primary);
    EXPECT_TRUE(button->blurView()->isHidden());
    expectNear(colourOf(button->backgroundImage(ControlState::normal)), Palette::primary());
}

TEST(ThemeButtonTest, Insets) {
    struct Case {
        const char* name;
        Style style;
        bool titled;
        bool removeHorizontal;
        bool rightToLeft;
        EdgeInsets content, image, title;
    };
    // Circle corners keep even insets with or without a title and never shift the image or title.
    // Rounded corners use titled insets and shift both by 2. Without horizontal insets, rounded
    // buttons keep 2 points per side and circles keep none. Right-to-left swaps the side each
    // shift goes to.
    const Case cases[] = {
        {"medium circle, icon only",
         Style::medium(Corner::circle),
         false,
         false,
         false,
         {10, 10, 10, 10},
         {},
         {}},
        {"medium circle, titled",
         Style::medium(Corner::circle),
         true,
         false,
         false,
         {10, 10, 10, 10},
         {},
         {}},
        {"small rounded, titled",
         Style::small(Corner::rounded),
         true,
         false,
         false,
         {7, 18, 9, 18},
         {0, -2, 0, 0},
         {0, 0, 0, -2}},
        {"rounded without horizontal insets",
         Style::large(Corner::rounded),
         true,
         true,
         false,
         {15, 2, 17, 2},
         {0, -2, 0, 0},
         {0, 0, 0, -2}},
        {"circle without horizontal insets",
         Style::large(Corner::circle),
         true,
         true,
         false,
         {16, 0, 16, 0},
         {},
         {}},
        {"right to left",
         Style::large(Corner::rounded),
         true,
         false,
         true,
         {15, 26, 17, 26},
         {0, 0, 0, -2},
         {0, -2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = ThemeButton::create();
        // The horizontal flag and the direction are set before setStyle, and the title after it.
        // The insets read at the end must reflect all of these.
        button->setRemoveHorizontalInsets(c.removeHorizontal);
        if (c.rightToLeft) {
            button->setSemanticContentAttribute(SemanticContentAttribute::forceRightToLeft);
        }
        button->setStyle(c.style);
        if (c.titled) button->setTitle("Title", ControlState::normal);
        EXPECT_EQ(button->contentEdgeInsets(), c.content);
        EXPECT_EQ(button->imageEdgeInsets(), c.image);
        EXPECT_EQ(button->titleEdgeInsets(), c.title);
    }
}

TEST(ThemeButtonTest, NoImageRemovesTheIconFromEveryState) {
    auto button = ThemeButton::create();
    button->setImage(icon());
    // Setting nullopt must clear the image for every state, not only for normal.
    button->setImage(std::nullopt);
    for (auto state : {ControlState::normal, ControlState::highlighted, ControlState::disabled}) {
        EXPECT_FALSE(button->image(state));
    }
}
