/*
 * Stores a blur radius and a tint and redraws on each change. It draws by clipping to the
 * presented rounded outline when there is a corner radius, then asking the context to blur and
 * tint the backdrop inside rect.
 */
#include "platform/ui/view/blur_effect_view.h"

#include "platform/ui/draw/render/graphics_context.h"

namespace platform::ui {

BlurEffectView::BlurEffectView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

void BlurEffectView::setBlurRadius(double radius) {
    radius_ = radius;
    setNeedsDisplay();
}

void BlurEffectView::setTint(Color tint) {
    tint_ = tint;
    setNeedsDisplay();
}

void BlurEffectView::draw(GraphicsContext& context, const Rect& rect) {
    context.saveState();
    const View::LayerState& p = presented();
    if (p.cornerRadius > 0)
        context.clip(BezierPath::roundedRect(rect, p.cornerRadius, maskedCorners()));
    context.blurBackdrop(rect, radius_, tint_);
    context.restoreState();
}

}  // namespace platform::ui
