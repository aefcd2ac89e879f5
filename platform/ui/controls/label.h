#pragma once
// Label: read-only text, plain or attributed, set with TextLayout (Pango). Its intrinsic size
// is the text's size on one line (or its wrapped height at the width layout gives it when
// numberOfLines is not 1); lines beyond the limit end in "…"; with adjustsFontSizeToFitWidth
// the font shrinks down to minimumScaleFactor before the text is cut. A label takes no
// touches unless user interaction is turned on (off by default). Main loop only.
//
//   auto title = std::make_shared<Label>();
//   title->setFont(Font::system(22, FontWeight::bold));
//   title->setTextColor(Color::white());
//   title->setText("Delete avatar?");

#include <optional>
#include <string>

#include "platform/ui/draw/text/attributed_string.h"
#include "platform/ui/draw/text/font.h"
#include "platform/ui/draw/text/text_style.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

class Label : public View {
  public:
    explicit Label(Rect frame = {});

    // None shows nothing and takes no space.
    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text);
    // Replaces the plain text; runs without their own font or colour use the label's.
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> text);

    const Font& font() const { return font_; }
    void setFont(Font font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return style_.alignment; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return style_.numberOfLines; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return style_.lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode);
    bool adjustsFontSizeToFitWidth() const { return style_.adjustsFontSizeToFitWidth; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumScaleFactor() const { return style_.minimumScaleFactor; }
    void setMinimumScaleFactor(double factor);

    // The text as laid out now: the font scale applied when shrunk, and whether it was cut.
    double appliedFontScale() const;
    bool isTruncated() const;

    Size intrinsicContentSize() const override;
    double intrinsicHeightForWidth(double width) const override;
    Size sizeThatFits(Size size) const override;

  protected:
    void draw(GraphicsContext& context, const Rect& rect) override;

  private:
    AttributedString content() const;
    TextStyle effectiveStyle() const;
    void changed();

    std::optional<std::string> text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextStyle style_;
};

}  // namespace platform::ui
