// ctest-label: ui
#include <gtest/gtest.h>

#include "app/core/palette.h"
#include "app/ui/vertical_button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/view/blur_effect_view.h"
#include "ui_fixture.h"

using namespace korvane;
using namespace platform::ui;
using platform::Color;
using platform::Rect;
using Theme = ButtonBuilder::Theme;

namespace {

// Checks the colours, shape and layout of two button controls: a vertical button, whose look
// follows a theme and its normal, highlighted or disabled state, and a highlighted button, whose
// pressed colours come either from colours set per state or from dimmed normal ones. A table
// function gives the expected background, blur visibility and content colour for each theme and
// state, and one helper compares a button against it. The layout tests place a button in a
// headless fixture, tick the surface so constraints resolve, and then measure the icon and title
// in the button's own coordinates.
const Color white = Color::white();

// A test-side label for the state a button is driven into; the button itself gets there through
// setHighlighted and setEnabled.
enum class Press { normal, highlighted, disabled };

struct Expected {
    Color background;
    // In this table, only the blur theme in the normal and highlighted states shows its blur view.
    bool blurShown;
    Color content;  // icon tint and title
};

// The vertical button's colours, theme by theme and state by state.
Expected expected(Theme theme, Press press) {
    const Color black = Palette::black();
    // The outer switch is on the state and the inner one on the theme. A disabled blur button
    // loses its blur and matches the dark theme, while highlighting keeps the blur and lowers
    // black's alpha from 0.64 to 0.48.
    switch (press) {
        case Press::normal:
            switch (theme) {
                case Theme::primary:
                    return {Palette::primary(), false, white};
                case Theme::secondary:
                    return {Palette::secondary(), false, white};
                case Theme::blur:
                    return {black.withAlpha(0.64f), true, white};
                case Theme::dark:
                    return {black.withAlpha(0.64f), false, white};
            }
            break;
        case Press::highlighted:
            switch (theme) {
                case Theme::primary:
                    // Primary is the only theme whose highlight also dims the content, to white at
                    // 0.8 alpha; secondary dims only its background, to 0.64.
                    return {Palette::primary().withAlpha(0.8f), false, white.withAlpha(0.8f)};
                case Theme::secondary:
                    return {Palette::secondary().withAlpha(0.64f), false, white};
                case Theme::blur:
                    return {black.withAlpha(0.48f), true, white};
                case Theme::dark:
                    return {black.withAlpha(0.48f), false, white};
            }
            break;
        case Press::disabled:
            switch (theme) {
                case Theme::primary:
                    return {Palette::primary().withAlpha(0.32f), false, white.withAlpha(0.48f)};
                case Theme::secondary:
                    return {Palette::secondary().withAlpha(0.32f), false, white.withAlpha(0.48f)};
                case Theme::blur:
                case Theme::dark:
                    return {black.withAlpha(0.32f), false, white.withAlpha(0.48f)};
            }
            break;
    }
    // Reached only for an enum value outside the listed cases, giving a default-constructed
    // Expected.
    return {};
}

void expectColours(VerticalButton& button, const Expected& e) {
    EXPECT_EQ(button.backgroundColor(), e.background);
    // The blur counts as shown exactly when the view is not hidden, so the negation is what gets
    // compared with blurShown.
    EXPECT_EQ(!button.blurView()->isHidden(), e.blurShown);
    EXPECT_EQ(button.titleLabel()->textColor(), e.content);
    EXPECT_EQ(button.iconImageView()->tintColor(), e.content);
}

}  // namespace

// A new button shows its state colours at once (not only after its first touch).
TEST(VerticalButtonTest, ShowsItsThemeRightAfterSetUp) {
    // Nothing is set after create(), so every value checked here is the button's default.
    auto button = VerticalButton::create();
    EXPECT_EQ(button->theme(), Theme::primary);
    expectColours(*button, expected(Theme::primary, Press::normal));
    EXPECT_EQ(button->cornerRadius(), 12);
    EXPECT_TRUE(button->clipsToBounds());
    EXPECT_EQ(button->titleLabel()->font(), Font::system(15, FontWeight::semibold));
    // The first inset, 16, is the top, as the constraint constants in the highlighted button's
    // insets test show; the other three sides get 12.
    EXPECT_EQ(button->insets(), (platform::EdgeInsets{16, 12, 12, 12}));
}

TEST(VerticalButtonTest, StateColoursOfEveryThemeAndState) {
    for (Theme theme : {Theme::primary, Theme::secondary, Theme::blur, Theme::dark}) {
        for (Press press : {Press::normal, Press::highlighted, Press::disabled, Press::normal}) {
            SCOPED_TRACE(testing::Message() << "theme " << int(theme) << ", press " << int(press));
            // A fresh button for each pair keeps one iteration's state out of the next.
            auto button = VerticalButton::create();
            button->setTheme(theme);
            // Through a highlight and back, so each state is reached from another.
            button->setHighlighted(true);
            button->setHighlighted(false);
            // After the round trip, highlighted is set again only for its own case and enabled is
            // cleared only for the disabled case; the normal case checks what the release left
            // behind.
            if (press == Press::highlighted) button->setHighlighted(true);
            if (press == Press::disabled) button->setEnabled(false);
            expectColours(*button, expected(theme, press));
        }
    }
}

TEST(VerticalButtonTest, ContentSitsInsideTheInsetsIconAboveTitle) {
    korvane::test::UiFixture ui;
    auto button = VerticalButton::create();
    // A 24 by 24 image and a title give the content block an intrinsic size for the layout checks
    // below.
    button->iconImageView()->setImage(Image::filled(Color::white(), {24, 24}));
    button->titleLabel()->setText("Retake");
    // Turned off so the four anchor constraints alone decide the frame, which becomes 40, 200, 100
    // by 120 once the surface ticks.
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui.root->view()->addSubview(button);
    LayoutConstraint::activate({
        button->leadingAnchor().constraintEqualTo(ui.root->view()->leadingAnchor(), 40),
        button->topAnchor().constraintEqualTo(ui.root->view()->topAnchor(), 200),
        button->widthAnchor().constraintEqualToConstant(100),
        button->heightAnchor().constraintEqualToConstant(120),
    });
    // One tick of the headless surface runs layout; until then the frame and subview positions are
    // not resolved.
    ui.surface.tick();
    ASSERT_EQ(button->frame(), (Rect{40, 200, 100, 120}));
    // Both rects are converted into the button's coordinates so they can be compared with its 100
    // by 120 bounds and its insets.
    Rect icon =
        button->iconImageView()->convertRectTo(button->iconImageView()->bounds(), button.get());
    Rect title = button->titleLabel()->convertRectTo(button->titleLabel()->bounds(), button.get());
    EXPECT_NEAR(title.minY() - icon.maxY(), 4, 0.5);  // icon 4 points above the title
    // 50 is half of the 100-point width, so the icon is centred horizontally; the half-point
    // tolerance absorbs rounding.
    EXPECT_NEAR(icon.midX(), 50, 0.5);
    // The content block fills the space between the insets: 16 from the top, 12 from the rest.
    EXPECT_GE(icon.minY(), 16 - 0.5);
    // 120 minus the 12-point bottom inset gives 108, the lowest point the title may reach.
    EXPECT_LE(title.maxY(), 120 - 12 + 0.5);

    // A tap through the window: highlighted while pressed, colours back after.
    ui.touch(1, TouchPhase::began, button->convertPointTo({50, 60}, nullptr));
    // The touch that began at (50, 60), the centre of the 100 by 120 bounds, keeps the button
    // highlighted until it ends.
    expectColours(*button, expected(Theme::primary, Press::highlighted));
    ui.touch(1, TouchPhase::ended, button->convertPointTo({50, 60}, nullptr));
    expectColours(*button, expected(Theme::primary, Press::normal));
}

TEST(HighlightedButtonTest, HighlightColoursFallBackToDimmedNormalOnes) {
    const Color yellow = Palette::yellow();
    const Color black = Palette::black();
    // Each case holds one pressed-state expectation per kind of colour; an empty optional means
    // the case sets no colour of that kind.
    struct Case {
        const char* what;
        std::function<void(HighlightedButton&)> set;
        std::optional<Color> background, tint, text;  // while pressed
    };
    // The first three cases each set one normal colour and expect it dimmed while pressed: a
    // background to 0.64 alpha, a text or icon tint to 0.8. The last case sets both colours of
    // each kind and expects the highlighted ones as given.
    const Case cases[] = {
        {"background only", [&](HighlightedButton& b) { b.setBackgroundNormalStateColor(yellow); },
         yellow.withAlpha(0.64f), std::nullopt, std::nullopt},
        {"text only", [&](HighlightedButton& b) { b.setTextNormalStateColor(black); }, std::nullopt,
         std::nullopt, black.withAlpha(0.8f)},
        {"icon only", [&](HighlightedButton& b) { b.setImageTintNormalStateColor(black); },
         std::nullopt, black.withAlpha(0.8f), std::nullopt},
        {"explicit highlighted colours win",
         [&](HighlightedButton& b) {
             b.setBackgroundNormalStateColor(yellow);
             b.setBackgroundHighlightedStateColor(white);
             b.setTextNormalStateColor(black);
             b.setTextHighlightedStateColor(yellow);
             b.setImageTintNormalStateColor(black);
             b.setImageTintHighlightedStateColor(white);
         },
         white, white, yellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto button = HighlightedButton::create();
        // Defaults are read before the case runs and normals after it, so the pressed checks can
        // fall back to the defaults and the release checks can compare with the normals.
        auto defaultBackground = button->backgroundColor();
        auto defaultText = button->titleLabel()->textColor();
        c.set(*button);
        auto normalBackground = button->backgroundColor();
        auto normalText = button->titleLabel()->textColor();
        button->setHighlighted(true);
        EXPECT_EQ(button->backgroundColor(), c.background ? c.background : defaultBackground);
        // The icon tint is checked only when a case names one, because no default tint is captured
        // in this loop.
        if (c.tint) {
            EXPECT_EQ(button->iconImageView()->tintColor(), *c.tint);
        }
        EXPECT_EQ(button->titleLabel()->textColor(), c.text ? *c.text : defaultText);
        // Releasing must bring back the colours seen right after set, whether the case chose them
        // or they were still the defaults.
        button->setHighlighted(false);
        EXPECT_EQ(button->backgroundColor(), normalBackground);
        EXPECT_EQ(button->titleLabel()->textColor(), normalText);
    }
}

// With only highlighted colours, a release goes back to the control's defaults, not to the
// highlighted look.
TEST(HighlightedButtonTest, OnlyHighlightedColoursGoBackToTheDefaultsOnRelease) {
    // Defaults are captured before any highlighted colour is set, so the release checks compare
    // against the untouched control.
    auto button = HighlightedButton::create();
    const auto defaultBackground = button->backgroundColor();
    const auto defaultText = button->titleLabel()->textColor();
    const auto defaultTint = button->iconImageView()->tintColor();
    button->setBackgroundHighlightedStateColor(Palette::yellow());
    button->setTextHighlightedStateColor(Palette::yellow());
    button->setImageTintHighlightedStateColor(Palette::yellow());
    button->setHighlighted(true);
    EXPECT_EQ(button->backgroundColor(), Palette::yellow());
    EXPECT_EQ(button->titleLabel()->textColor(), Palette::yellow());
    EXPECT_EQ(button->iconImageView()->tintColor(), Palette::yellow());
    // With no normal colour set, release can only restore the defaults; the highlighted yellow
    // must not remain.
    button->setHighlighted(false);
    EXPECT_EQ(button->backgroundColor(), defaultBackground);
    EXPECT_EQ(button->titleLabel()->textColor(), defaultText);
    EXPECT_EQ(button->iconImageView()->tintColor(), defaultTint);
}

TEST(HighlightedButtonTest, InsetsPlaceTheContentAndASmallerFixedSizeWins) {
    korvane::test::UiFixture ui;
    auto button = HighlightedButton::create();
    button->iconImageView()->setImage(Image::filled(Color::white(), {24, 24}));
    button->titleLabel()->setText("Share");
    button->setInsets({16, 12, 12, 12});
    // The four edge constraints between the content stack and the button, in the order leading,
    // trailing, top, bottom.
    ASSERT_EQ(button->stackContraints().size(), 4u);
    for (const auto& constraint : button->stackContraints()) {
        // Priority 750 lets these constraints give way; the fixed 40 by 40 size activated at the
        // end relies on that.
        EXPECT_EQ(constraint->priority(), 750);
    }
    EXPECT_EQ(button->stackContraints()[0]->constant(), 12);   // leading
    // Trailing and bottom have negative constants so the stack ends 12 points inside those edges;
    // leading is 12 and top is 16, following the insets set above.
    EXPECT_EQ(button->stackContraints()[1]->constant(), -12);  // trailing
    EXPECT_EQ(button->stackContraints()[2]->constant(), 16);   // top
    EXPECT_EQ(button->stackContraints()[3]->constant(), -12);  // bottom

    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui.root->view()->addSubview(button);
    // With no size constraints, the button takes its size from its content and insets, so the
    // icon's top lands at 16 and 12 points remain below the title.
    ui.surface.tick();
    // Sized by its content and the insets.
    Rect icon =
        button->iconImageView()->convertRectTo(button->iconImageView()->bounds(), button.get());
    Rect title = button->titleLabel()->convertRectTo(button->titleLabel()->bounds(), button.get());
    EXPECT_NEAR(icon.minY(), 16, 0.5);
    EXPECT_NEAR(button->bounds().height() - title.maxY(), 12, 0.5);

    // A fixed size smaller than content plus insets: the control keeps that size.
    LayoutConstraint::activate({
        button->heightAnchor().constraintEqualToConstant(40),
        button->widthAnchor().constraintEqualToConstant(40),
    });
    ui.surface.tick();
    // A 24-point icon, a title and 28 points of vertical insets add up to more than 40, yet the
    // frame is exactly 40 by 40 because the inset constraints yield.
    EXPECT_EQ(button->frame().size, (platform::Size{40, 40}));
}
