/*
 * Label keeps its text as an optional plain string or attributed string. It builds a fresh
 * TextLayout from content(), font, colour and effectiveStyle() each time it measures, checks or
 * draws, so no layout is cached between calls. Setters that can change the measured size go
 * through changed(), while colour and alignment only redraw.
 */
#include "platform/ui/controls/label.h"

#include "platform/ui/draw/text/text_layout.h"

namespace platform::ui {

Label::Label(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
    setBackgroundColor(std::nullopt);
}

void Label::changed() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setText(std::optional<std::string> text) {
    text_ = std::move(text);
    // Plain text replaces any attributed text, so content() falls back to it.
    attributed_.reset();
    changed();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    attributed_ = std::move(text);
    // The plain string is mirrored into text_, so the empty checks elsewhere cover attributed text
    // too.
    text_ = attributed_ ? std::optional<std::string>(attributed_->string()) : std::nullopt;
    changed();
}

void Label::setFont(Font font) {
    font_ = std::move(font);
    changed();
}

void Label::setTextColor(Color color) {
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    style_.alignment = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    style_.numberOfLines = lines;
    changed();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    style_.lineBreakMode = mode;
    changed();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    style_.adjustsFontSizeToFitWidth = adjusts;
    changed();
}

void Label::setMinimumScaleFactor(double factor) {
    style_.minimumScaleFactor = factor;
    changed();
}

AttributedString Label::content() const {
    if (attributed_) return *attributed_;
    return AttributedString(text_.value_or(""));
}

TextStyle Label::effectiveStyle() const {
    TextStyle style = style_;
    // Direction is read from the view on each call, so a change in layout direction needs no
    // setter here.
    style.rightToLeft = effectiveLayoutDirection() == LayoutDirection::rightToLeft;
    return style;
}

double Label::appliedFontScale() const {
    TextLayout layout(content(), font_, textColor_, effectiveStyle());
    // Measured at the current bounds width, so the scale reflects how the label is laid out now.
    layout.measure(bounds().width());
    return layout.appliedScale();
}

bool Label::isTruncated() const {
    TextLayout layout(content(), font_, textColor_, effectiveStyle());
    Size size = layout.measure(bounds().width());
    // The half-point margin keeps rounding in the measured height from counting as cut text.
    return layout.isTruncated() || size.height > bounds().height() + 0.5;
}

Size Label::intrinsicContentSize() const {
    if (!text_ || text_->empty()) return {0, 0};
    TextStyle style = effectiveStyle();
    // Shrinking makes sense only against a width the layout gives: measure at full size.
    style.adjustsFontSizeToFitWidth = false;
    TextLayout layout(content(), font_, textColor_, style);
    return layout.measure(0);
}

double Label::intrinsicHeightForWidth(double width) const {
    if (!text_ || text_->empty()) return 0;
    // Single-line labels report no height for a given width, leaving their height to
    // intrinsicContentSize().
    if (style_.numberOfLines == 1) return noIntrinsicMetric;
    TextLayout layout(content(), font_, textColor_, effectiveStyle());
    return layout.measure(width).height;
}

Size Label::sizeThatFits(Size size) const {
    if (!text_ || text_->empty()) return {0, 0};
    TextLayout layout(content(), font_, textColor_, effectiveStyle());
    return layout.measure(size.width);
}

void Label::draw(GraphicsContext& context, const Rect& /*rect*/) {
    if (!text_ || text_->empty()) return;
    TextLayout layout(content(), font_, textColor_, effectiveStyle());
    layout.draw(context, bounds());
}

}  // namespace platform::ui
