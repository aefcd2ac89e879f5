#pragma once
// Font: a family, a size in points and a weight. The system font is Inter (Debian
// fonts-inter, with its real semibold and bold cuts); colour emoji come from Noto Color
// Emoji through fontconfig's fallback. Plain value.
//
//   Font title = Font::system(17, FontWeight::semibold);

#include <string>

namespace platform::ui {

enum class FontWeight { regular, medium, semibold, bold };

struct Font {
    std::string family = "Inter";
    double size = 17;
    FontWeight weight = FontWeight::regular;
    bool italic = false;

    static Font system(double size, FontWeight weight = FontWeight::regular) {
        return Font{"Inter", size, weight, false};
    }
    Font withSize(double newSize) const {
        Font copy = *this;
        copy.size = newSize;
        return copy;
    }
    bool operator==(const Font&) const = default;
};

}  // namespace platform::ui
