/*
 * Dims the corners around a rounded hole. maskPath combines the full bounds with a rounded
 * rectangle of the same box, and draw fills that path. Both setters store the new value and ask
 * for a redraw.
 */
#include "app/ui/face_mask_view.h"

#include "app/core/palette.h"
#include "platform/ui/draw/render/graphics_context.h"

namespace korvane {

using namespace platform::ui;

FaceMaskView::FaceMaskView(platform::Rect frame)
    : View(frame), color_(Palette::black().withAlpha(0.64f)) {
    setBackgroundColor(std::nullopt);
    setUserInteractionEnabled(false);
}

void FaceMaskView::setMaskCornerRadius(double radius) {
    maskCornerRadius_ = radius;
    setNeedsDisplay();
}

void FaceMaskView::setColor(platform::Color color) {
    color_ = color;
    setNeedsDisplay();
}

BezierPath FaceMaskView::maskPath() const {
    platform::Rect box{0, 0, bounds().width(), bounds().height()};
    BezierPath path = BezierPath::rect(box);
    path.append(BezierPath::roundedRect(box, maskCornerRadius_));
    // With even-odd filling, the area inside both outlines stays unfilled, leaving only the four
    // corner slivers.
    path.setUsesEvenOddFillRule(true);
    return path;
}

void FaceMaskView::draw(GraphicsContext& context, const platform::Rect&) {
    if (maskCornerRadius_ <= 0) return;  // the two outlines coincide
    context.fillPath(maskPath(), color_);
}

}  // namespace korvane
