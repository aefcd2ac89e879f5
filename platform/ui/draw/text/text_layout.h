#pragma once
// TextLayout: sets an attributed text (Pango over Cairo) at a width, measures it and draws
// it. Labels, buttons and custom views use it. Lines, truncation and shrinking follow the
// TextStyle: with a line limit the text ends in "…" on the last line shown; shrinking tries
// smaller fonts down to the minimum scale factor first. Typographic apostrophes, no-break
// spaces and emoji are kept as given. Main loop only (Pango's font map is not shared across
// threads here).
//
//   TextLayout layout(AttributedString("Hello 👋"), Font::system(17, FontWeight::semibold),
//                     Color::white(), style);
//   Size size = layout.measure(300);          // points, rounded up
//   layout.draw(context, {16, 20, 300, size.height});

#include <memory>

#include "platform/base/geometry.h"
#include "platform/ui/draw/text/attributed_string.h"
#include "platform/ui/draw/text/font.h"
#include "platform/ui/draw/text/text_style.h"

namespace platform::ui {

class GraphicsContext;

class TextLayout {
  public:
    TextLayout(AttributedString text, Font font, Color color, TextStyle style = {});
    ~TextLayout();
    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;

    // The size the text takes when set at most `width` points wide (no limit when width ≤ 0),
    // rounded up to whole points; the line limit applies.
    Size measure(double width) const;
    // Sets the text into `rect`, vertically centred like a label, and draws it.
    void draw(GraphicsContext& context, const Rect& rect) const;

    // After measure or draw: the font scale used (1 unless shrunk) and whether text was cut.
    double appliedScale() const;
    bool isTruncated() const;
    // The number of lines after measure or draw.
    int lineCount() const;

    const AttributedString& text() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui
