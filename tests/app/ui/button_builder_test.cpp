// ctest-label: ui
#include <gtest/gtest.h>

#include "app/core/palette.h"
#include "app/ui/button_builder.h"

using korvane::ButtonBuilder;
using korvane::Palette;
using platform::Color;
using platform::EdgeInsets;
using Corner = ButtonBuilder::Style::CornerType;
using Theme = ButtonBuilder::Theme;
using Style = ButtonBuilder::Style;
using PosytionStyle = ButtonBuilder::PosytionStyle;

namespace {

// One row of the metric table: a style and the exact values it must produce. `titled` is what
// contentInsets returns and `iconOnly` is what iconContentInsets returns; the radius and font size
// come from cornerRadius and titleFontSize.
struct MetricCase {
    const char* name;
    Style style;
    EdgeInsets titled;
    EdgeInsets iconOnly;
    double cornerRadius;
    double fontSize;
};

// Each size appears with both corner types. Rounded corners stay at radius 12 for every size,
// while circle radii shrink from 28 to 22 to 18. Circle rows have equal insets on all four sides,
// and small rounded uses the same insets with or without a title.
const MetricCase kMetrics[] = {
    {"large rounded", Style::large(Corner::rounded), {15, 24, 17, 24}, {16, 16, 16, 16}, 12, 17},
    {"large circle", Style::large(Corner::circle), {16, 16, 16, 16}, {16, 16, 16, 16}, 28, 17},
    {"medium rounded", Style::medium(Corner::rounded), {9, 11, 11, 11}, {10, 10, 10, 10}, 12, 17},
    {"medium circle", Style::medium(Corner::circle), {10, 10, 10, 10}, {10, 10, 10, 10}, 22, 17},
    {"small rounded", Style::small(Corner::rounded), {7, 16, 9, 16}, {7, 16, 9, 16}, 12, 15},
    {"small circle", Style::small(Corner::circle), {10, 10, 10, 10}, {10, 10, 10, 10}, 18, 15},
};

}  // namespace

// Each row is checked through the overloads that take a Style and again through those that take a
// horizontal PosytionStyle. SCOPED_TRACE labels any failure with the row name.
TEST(ButtonBuilderTest, MetricTable) {
    for (const MetricCase& c : kMetrics) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ButtonBuilder::contentInsets(c.style), c.titled);
        EXPECT_EQ(ButtonBuilder::iconContentInsets(c.style), c.iconOnly);
        EXPECT_EQ(ButtonBuilder::cornerRadius(c.style), c.cornerRadius);
        EXPECT_EQ(ButtonBuilder::titleFontSize(c.style), c.fontSize);
        // The horizontal position style gives the same values as the style alone.
        auto horizontal = PosytionStyle::horizontal(c.style);
        EXPECT_EQ(ButtonBuilder::contentInsets(horizontal), c.titled);
        EXPECT_EQ(ButtonBuilder::cornerRadius(horizontal), c.cornerRadius);
        EXPECT_EQ(ButtonBuilder::titleFontSize(horizontal), c.fontSize);
    }
    // vertical() takes no style, so it has a single fixed set of values that is independent of the
    // table.
    auto vertical = PosytionStyle::vertical();
    EXPECT_EQ(ButtonBuilder::contentInsets(vertical), (EdgeInsets{16, 12, 12, 12}));
    EXPECT_EQ(ButtonBuilder::cornerRadius(vertical), 12);
    EXPECT_EQ(ButtonBuilder::titleFontSize(vertical), 15);
}

// For each theme, checks all six background and title colours for the normal, highlighted and
// disabled states.
TEST(ButtonBuilderTest, StateColourTable) {
    const Color white = Color::white();
    // `normal` is optional because the blur theme has no normal background, and stateColors must
    // report that as nullopt.
    struct Case {
        Theme theme;
        std::optional<Color> normal;
        Color highlighted, disabled, titleNormal, titleHighlighted, titleDisabled;
    };
    // Across these rows, the disabled background is always the theme's colour at alpha 0.32 and
    // the disabled title is always white at 0.48. Only primary dims its title when highlighted.
    const Case cases[] = {
        {Theme::primary, Palette::primary(), Palette::primary().withAlpha(0.8f),
         Palette::primary().withAlpha(0.32f), white, white.withAlpha(0.8f), white.withAlpha(0.48f)},
        {Theme::secondary, Palette::secondary(), Palette::secondary().withAlpha(0.64f),
         Palette::secondary().withAlpha(0.32f), white, white, white.withAlpha(0.48f)},
        {Theme::blur, std::nullopt, Palette::black().withAlpha(0.48f),
         Palette::black().withAlpha(0.32f), white, white, white.withAlpha(0.48f)},
        {Theme::dark, Palette::black().withAlpha(0.64f), Palette::black().withAlpha(0.48f),
         Palette::black().withAlpha(0.32f), white, white, white.withAlpha(0.48f)},
    };
    for (const Case& c : cases) {
        // Theme is an enum, so it is traced as its integer value.
        SCOPED_TRACE(int(c.theme));
        auto colors = ButtonBuilder::stateColors(c.theme);
        EXPECT_EQ(colors.backgroundNormal, c.normal);
        EXPECT_EQ(colors.backgroundHighlighted, c.highlighted);
        EXPECT_EQ(colors.backgroundDisabled, c.disabled);
        EXPECT_EQ(colors.titleNormal, c.titleNormal);
        EXPECT_EQ(colors.titleHighlighted, c.titleHighlighted);
        EXPECT_EQ(colors.titleDisabled, c.titleDisabled);
        // The standalone disabledBackgroundColor must agree with the backgroundDisabled that
        // stateColors reports.
        EXPECT_EQ(ButtonBuilder::disabledBackgroundColor(c.theme), c.disabled);
    }
    // The alpha is set, not multiplied, and the second of two settings stays.
    EXPECT_EQ(ButtonBuilder::disabledBackgroundColor(Theme::dark).alpha, 0.32f);
    // If withAlpha multiplied instead of replacing, 0.64 × 0.32 = 0.2048 would appear here instead
    // of 0.32.
    EXPECT_EQ(Palette::black().withAlpha(0.64f).withAlpha(0.32f),
              Palette::black().withAlpha(0.32f));
}
