#pragma once
// ButtonBuilder: the description of one of the app's buttons (icon, title, theme, style) and
// the one table of button metrics and state colours that ThemeButton and VerticalButton
// apply. Every operation here is static and pure.
//
//   auto insets = ButtonBuilder::contentInsets(ButtonBuilder::Style::large());  // 15, 24, 17, 24
//   auto colors = ButtonBuilder::stateColors(ButtonBuilder::Theme::dark);
//
// The metrics fix no button size: the screens' constraints do. A `circle` button is round only
// when its height is twice its corner radius.

#include <optional>
#include <string>

#include "platform/base/geometry.h"

namespace korvane {

struct ButtonBuilder {
    enum class Theme { primary, secondary, blur, dark };

    struct Style {
        enum class Size { large, medium, small };
        enum class CornerType {
            rounded,  // the layout constants' largeButtonCornerRadius
            circle,   // 28, 22 or 18 by size
        };

        Size size = Size::large;
        CornerType corner = CornerType::rounded;

        static constexpr Style large(CornerType corner = CornerType::rounded) {
            return {Size::large, corner};
        }
        static constexpr Style medium(CornerType corner = CornerType::rounded) {
            return {Size::medium, corner};
        }
        static constexpr Style small(CornerType corner = CornerType::rounded) {
            return {Size::small, corner};
        }
        bool operator==(const Style&) const = default;
    };

    // Where the icon goes: beside the title (the themed button) or above it (the vertical
    // button). `style` is read only for `horizontal`.
    struct PosytionStyle {
        enum class Kind { horizontal, vertical };

        Kind kind = Kind::vertical;
        Style style;

        static constexpr PosytionStyle horizontal(Style style) { return {Kind::horizontal, style}; }
        static constexpr PosytionStyle vertical() { return {Kind::vertical, {}}; }
        bool operator==(const PosytionStyle&) const = default;
    };

    // One theme's colours per state. No normal background for `blur`: the dark blur shows.
    struct StateColors {
        std::optional<platform::Color> backgroundNormal;
        platform::Color backgroundHighlighted;
        platform::Color backgroundDisabled;
        platform::Color titleNormal;
        platform::Color titleHighlighted;
        platform::Color titleDisabled;
    };

    std::string imageName;  // empty: no icon
    std::string title;
    Theme theme = Theme::primary;
    PosytionStyle style = PosytionStyle::horizontal(Style::large());

    // Padding around icon and title of a button that shows a title.
    static platform::EdgeInsets contentInsets(Style style);
    // The same for `horizontal`; (16, 12, 12, 12) for `vertical`.
    static platform::EdgeInsets contentInsets(PosytionStyle style);
    // Padding of an icon-only button.
    static platform::EdgeInsets iconContentInsets(Style style);
    static double cornerRadius(Style style);
    // 12 for `vertical`.
    static double cornerRadius(PosytionStyle style);
    // The theme colour at 0.32 ("black" for `blur` and `dark`).
    static platform::Color disabledBackgroundColor(Theme theme);
    // Semibold; 15 for small styles and `vertical`, 17 otherwise.
    static double titleFontSize(Style style);
    static double titleFontSize(PosytionStyle style);
    static StateColors stateColors(Theme theme);
};

}  // namespace korvane
