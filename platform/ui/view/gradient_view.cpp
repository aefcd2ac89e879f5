/*
 * Holds a gradient and two points in unit coordinates, and redraws whenever any of them changes.
 * It paints the gradient clipped to the view's presented outline.
 */
#include "platform/ui/view/gradient_view.h"

#include "platform/ui/draw/render/graphics_context.h"

namespace platform::ui {

void GradientView::setGradient(Gradient gradient) {
    gradient_ = std::move(gradient);
    setNeedsDisplay();
}

void GradientView::setStartPoint(Point point) {
    start_ = point;
    setNeedsDisplay();
}

void GradientView::setEndPoint(Point point) {
    end_ = point;
    setNeedsDisplay();
}

void GradientView::draw(GraphicsContext& context, const Rect& rect) {
    // An empty colour list draws nothing at all.
    if (gradient_.colors.empty()) return;
    context.saveState();
    const View::LayerState& p = presented();
    // The gradient keeps to the rounded outline, like the background does.
    context.clip(p.cornerRadius > 0 ? BezierPath::roundedRect(rect, p.cornerRadius, maskedCorners())
                                    : BezierPath::rect(rect));
    // Unit points map onto rect: with rect {10, 20, 100, 50}, the default start (0.5, 0) becomes
    // (60, 20) and end (0.5, 1) becomes (60, 70).
    Point start{rect.x() + start_.x * rect.width(), rect.y() + start_.y * rect.height()};
    Point end{rect.x() + end_.x * rect.width(), rect.y() + end_.y * rect.height()};
    context.drawLinearGradient(gradient_, start, end);
    context.restoreState();
}

}  // namespace platform::ui
