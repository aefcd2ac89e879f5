#pragma once
// How a block of text is set: alignment, line breaking and truncation, line limit, shrinking.

namespace platform::ui {

enum class TextAlignment { natural, left, center, right, justified };

enum class LineBreakMode {
    wordWrap,
    charWrap,
    clip,
    truncateHead,
    truncateTail,  // "…" at the end of the last line that fits
    truncateMiddle,
};

struct TextStyle {
    TextAlignment alignment = TextAlignment::natural;
    LineBreakMode lineBreakMode = LineBreakMode::truncateTail;
    int numberOfLines = 1;  // 0: as many as the text needs
    // Extra points between lines.
    double lineSpacing = 0;
    // With a value below 1, a text that does not fit the width on its lines is set in a smaller
    // font, down to this fraction of its size, before it is truncated.
    double minimumScaleFactor = 0;
    bool adjustsFontSizeToFitWidth = false;
    bool rightToLeft = false;  // natural alignment then means right
};

}  // namespace platform::ui
