/*
 * Draws twelve spokes around the centre, each fading with its distance behind a leading spoke. The
 * leading spoke advances through a chain of one-second linear animations that feed their progress
 * into setPhase. spin() starts a turn only while animating, not already spinning and in a window.
 * spinEnded chains the next turn after a finished one, and didMoveToWindow restarts the chain once
 * the view joins a window.
 */
#include "platform/ui/controls/activity_indicator_view.h"

#include <cmath>

#include "platform/base/bind_weak.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

namespace {
constexpr int kSpokes = 12;
}

ActivityIndicatorView::ActivityIndicatorView(Style style) : style_(style) {
    setUserInteractionEnabled(false);
    // Hidden until startAnimating; the frame's side matches intrinsicContentSize.
    setHidden(true);
    double side = style == Style::large ? 37 : 20;
    setFrame({0, 0, side, side});
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    double side = style_ == Style::large ? 37 : 20;
    return {side, side};
}

void ActivityIndicatorView::setColor(Color color) {
    color_ = color;
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // While animating the view stays visible; the new setting shows at the next stop.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    spin();
}

void ActivityIndicatorView::stopAnimating() {
    // The running turn is not cancelled; when it ends, spin() returns early because animating_ is
    // false.
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::didMoveToWindow() {
    if (animating_) spin();
}

void ActivityIndicatorView::spin() {
    // spinning_ stops a second overlapping turn, e.g. startAnimating followed by didMoveToWindow.
    if (!animating_ || spinning_ || !window()) return;
    spinning_ = true;
    animate(
        {.duration = 1, .curve = TimingCurve::linear()},
        [&] { animateProperty("spin", bindWeak(this, &ActivityIndicatorView::setPhase)); },
        bindWeak(this, &ActivityIndicatorView::spinEnded));
}

void ActivityIndicatorView::setPhase(double progress) {
    phase_ = progress;
    setNeedsDisplay();
}

void ActivityIndicatorView::spinEnded(bool finished) {
    spinning_ = false;
    // Only a finished turn chains the next one.
    if (finished) spin();
}

void ActivityIndicatorView::draw(GraphicsContext& context, const Rect& /*rect*/) {
    const Rect& box = bounds();
    double radius = std::min(box.width(), box.height()) / 2;
    double inner = radius * 0.45;
    // At least 2 points wide: medium radius 10 gives 1.7, raised to 2; large radius 18.5 gives
    // about 3.1.
    double width = std::max(2.0, radius * 0.17);
    // Example: phase 0.5 leads with spoke 6; phase 1.0 gives 12 % 12 = 0.
    int lead = static_cast<int>(std::floor(phase_ * kSpokes)) % kSpokes;
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // Spokes step by 30 degrees, starting at -90 degrees.
        double angle = 2 * M_PI * spoke / kSpokes - M_PI / 2;
        int age = (lead - spoke + kSpokes) % kSpokes;
        // Age 0 (the lead) keeps full alpha, age 11 keeps 0.3; lead 6, spoke 5 is age 1, about
        // 0.94.
        float alpha = 1.0f - 0.7f * age / (kSpokes - 1);
        BezierPath path;
        Point c = box.center();
        path.moveTo({c.x + std::cos(angle) * inner, c.y + std::sin(angle) * inner});
        // The outer end is pulled in by half the stroke width, so the round cap ends at the
        // radius.
        path.lineTo({c.x + std::cos(angle) * (radius - width / 2),
                     c.y + std::sin(angle) * (radius - width / 2)});
        context.strokePath(path, color_.withAlpha(color_.alpha * alpha),
                           {.width = width, .cap = LineCap::round});
    }
}

}  // namespace platform::ui
