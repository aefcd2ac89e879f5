/*
 * Maps a button's style and theme to its content insets, corner radius, title font size and
 * per-state colors. Every function is a pure lookup with no stored state. The PosytionStyle
 * overloads give fixed values for the vertical kind and otherwise defer to the wrapped Style.
 */
#include "app/ui/button_builder.h"

#include "app/core/config.h"
#include "app/core/palette.h"

namespace korvane {

using platform::Color;
using PEdgeInsets = platform::EdgeInsets;
using ButtonSize = ButtonBuilder::Style::Size;
using CornerType = ButtonBuilder::Style::CornerType;

PEdgeInsets ButtonBuilder::contentInsets(Style style) {
    // Circle buttons get equal insets on all sides: 16 for large, 10 otherwise.
    if (style.corner == CornerType::circle) {
        switch (style.size) {
            case ButtonSize::large:
                return PEdgeInsets::all(16);
            case ButtonSize::medium:
            case ButtonSize::small:
                return PEdgeInsets::all(10);
        }
    }
    // Rounded titles sit 2 points higher: the bottom inset is 2 larger than the top.
    switch (style.size) {
        case ButtonSize::large:
            return {15, 24, 17, 24};
        case ButtonSize::medium:
            return {9, 11, 11, 11};
        case ButtonSize::small:
            return {7, 16, 9, 16};
    }
    // Reached only for a size value outside the listed cases, which yields empty insets.
    return {};
}

PEdgeInsets ButtonBuilder::contentInsets(PosytionStyle style) {
    // Vertical buttons get 4 more points on top than on the sides and bottom.
    if (style.kind == PosytionStyle::Kind::vertical) return {16, 12, 12, 12};
    return contentInsets(style.style);
}

PEdgeInsets ButtonBuilder::iconContentInsets(Style style) {
    switch (style.size) {
        case ButtonSize::large:
            return PEdgeInsets::all(16);
        case ButtonSize::medium:
            return PEdgeInsets::all(10);
        case ButtonSize::small:
            // Small rounded icon buttons take the same insets as small rounded title buttons.
            return style.corner == CornerType::rounded ? PEdgeInsets{7, 16, 9, 16}
                                                       : PEdgeInsets::all(10);
    }
    return {};
}

double ButtonBuilder::cornerRadius(Style style) {
    // The radius comes from a default-constructed Config::UI, not from Config::shared().
    if (style.corner == CornerType::rounded) return Config::UI{}.largeButtonCornerRadius;
    switch (style.size) {
        case ButtonSize::large:
            // Circle radii are 28, 22 and 18 for large, medium and small.
            return 28;
        case ButtonSize::medium:
            return 22;
        case ButtonSize::small:
            return 18;
    }
    return 0;
}

double ButtonBuilder::cornerRadius(PosytionStyle style) {
    if (style.kind == PosytionStyle::Kind::vertical) return 12;
    return cornerRadius(style.style);
}

// Each theme's base color at 32 % opacity, with blur and dark both based on black.
Color ButtonBuilder::disabledBackgroundColor(Theme theme) {
    switch (theme) {
        case Theme::primary:
            return Palette::primary().withAlpha(0.32f);
        case Theme::secondary:
            return Palette::secondary().withAlpha(0.32f);
        case Theme::blur:
        case Theme::dark:
            return Palette::black().withAlpha(0.32f);
    }
    return {};
}

double ButtonBuilder::titleFontSize(Style style) {
    return style.size == ButtonSize::small ? 15 : 17;
}

double ButtonBuilder::titleFontSize(PosytionStyle style) {
    if (style.kind == PosytionStyle::Kind::vertical) return 15;
    return titleFontSize(style.style);
}

ButtonBuilder::StateColors ButtonBuilder::stateColors(Theme theme) {
    const Color white = Color::white();
    StateColors colors;
    colors.titleNormal = white;
    colors.titleHighlighted = white;
    // Every theme keeps white titles, dimmed to 48 % when disabled.
    colors.titleDisabled = white.withAlpha(0.48f);
    colors.backgroundDisabled = disabledBackgroundColor(theme);
    switch (theme) {
        case Theme::primary:
            colors.backgroundNormal = Palette::primary();
            colors.backgroundHighlighted = Palette::primary().withAlpha(0.8f);
            // Only the primary theme also dims its highlighted title, to 80 %.
            colors.titleHighlighted = white.withAlpha(0.8f);
            break;
        case Theme::secondary:
            colors.backgroundNormal = Palette::secondary();
            colors.backgroundHighlighted = Palette::secondary().withAlpha(0.64f);
            break;
        case Theme::blur:
            // Blur has no normal fill, so whatever lies behind the button shows. It turns 48 %
            // black when highlighted.
            colors.backgroundNormal = std::nullopt;
            colors.backgroundHighlighted = Palette::black().withAlpha(0.48f);
            break;
        case Theme::dark:
            colors.backgroundNormal = Palette::black().withAlpha(0.64f);
            colors.backgroundHighlighted = Palette::black().withAlpha(0.48f);
            break;
    }
    return colors;
}

}  // namespace korvane
