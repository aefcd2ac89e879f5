/*
 * Switch keeps the committed value in on_ and the drawn thumb position in shownPosition_, from 0
 * to 1, and draw() derives the track colour and thumb place from the latter alone. setOn() and the
 * touch handlers both move the thumb through moveThumb(), either animated or at once. Meanwhile
 * the handlers use dragStartX_ and dragged_ to tell a tap from a drag until the finger lifts.
 */
#include "platform/ui/controls/switch.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/animation/animator.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/view/touch.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

namespace {

constexpr double kInset = 2;          // between the track's edge and the thumb
constexpr double kDragThreshold = 4;  // a finger that moves less is a tap
const Color kOffTrack{0.471f, 0.471f, 0.502f, 0.32f};

// Linear blend per channel, alpha included: t 0 gives a, t 1 gives b, and 0.5 gives the midpoint.
Color mix(Color a, Color b, double t) {
    auto f = static_cast<float>(t);
    return {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
            a.blue + (b.blue - a.blue) * f, a.alpha + (b.alpha - a.alpha) * f};
}

}  // namespace

Switch::Switch(Rect frame) : Control(frame) {
    // A frame without width or height falls back to the fixed 51 × 31 size at the given origin.
    if (frame.size.width <= 0 || frame.size.height <= 0) {
        setFrame({frame.origin.x, frame.origin.y, size.width, size.height});
    }
}

void Switch::setOn(bool on, bool animated) {
    on_ = on;
    setSelected(on);
    moveThumb(on ? 1 : 0, animated);
}

void Switch::setOnTintColor(Color color) {
    onTint_ = color;
    setNeedsDisplay();
}

void Switch::setThumbTintColor(Color color) {
    thumbTint_ = color;
    setNeedsDisplay();
}

void Switch::moveThumb(double position, bool animated) {
    double from = shownPosition_;
    // Animates only inside a window and when the position would change; otherwise the position is
    // set at once below.
    if (animated && window() && from != position) {
        std::weak_ptr<View> weak = sharedView();
        double* shown = &shownPosition_;
        animate({.duration = 0.25, .curve = TimingCurve::easeOut()}, [&] {
            // The callback holds a weak pointer and writes through the raw pointer to
            // shownPosition_ only after locking it succeeds.
            animateProperty("thumb", [weak, shown, from, position](double t) {
                if (auto view = weak.lock()) {
                    *shown = from + (position - from) * t;
                    view->setNeedsDisplay();
                }
            });
        });
        return;
    }
    // Removes any running thumb animation for this view so it cannot overwrite the position set
    // below.
    if (Window* w = window()) {
        std::string key = "thumb";
        w->animator().remove(this, &key);
    }
    shownPosition_ = position;
    setNeedsDisplay();
}

double Switch::positionForX(double x) const {
    double diameter = bounds().height() - 2 * kInset;
    double travel = bounds().width() - 2 * kInset - diameter;
    if (travel <= 0) return on_ ? 1 : 0;
    // Example at 51 × 31: diameter 27, travel 20, so x 25.5 gives (25.5 − 2 − 13.5) / 20 = 0.5,
    // the thumb centred. A track too short to travel keeps the current value.
    return std::clamp((x - kInset - diameter / 2) / travel, 0.0, 1.0);
}

void Switch::touchesBegan(const TouchSet& touches, const TouchEvent& event) {
    Control::touchesBegan(touches, event);
    if (!isTracking() || touches.empty()) return;
    dragStartX_ = touches.front()->location(this).x;
    dragged_ = false;
}

void Switch::touchesMoved(const TouchSet& touches, const TouchEvent& event) {
    Control::touchesMoved(touches, event);
    if (!isTracking() || !dragStartX_ || touches.empty()) return;
    double x = touches.front()->location(this).x;
    // Until the finger has moved 4 points from where it went down, the touch stays a tap and the
    // thumb does not move.
    if (!dragged_ && std::abs(x - *dragStartX_) < kDragThreshold) return;
    dragged_ = true;
    moveThumb(positionForX(x), false);
}

void Switch::touchesEnded(const TouchSet& touches, const TouchEvent& event) {
    if (!isTracking() || !dragStartX_ || touches.empty()) {
        Control::touchesEnded(touches, event);
        return;
    }
    Point at = touches.front()->location(this);
    bool inside = bounds().insetBy(-trackingSlack, -trackingSlack).contains(at);
    // A drag decides by which half the thumb ended in. A tap toggles only when lifted within the
    // tracking slack around the bounds, and otherwise keeps the value.
    bool newValue = dragged_ ? shownPosition_ >= 0.5 : (inside ? !on_ : on_);
    dragStartX_.reset();
    dragged_ = false;
    // The new value first: actions of touch-up-inside read it (a settings row does).
    bool changed = newValue != on_;
    setOn(newValue, true);
    Control::touchesEnded(touches, event);
    if (changed) sendActions(ControlEvent::valueChanged);
}

void Switch::touchesCancelled(const TouchSet& touches, const TouchEvent& event) {
    Control::touchesCancelled(touches, event);
    dragStartX_.reset();
    dragged_ = false;
    // Slides the thumb back to the committed value, undoing any drag.
    moveThumb(on_ ? 1 : 0, true);
}

void Switch::draw(GraphicsContext& context, const Rect&) {
    const Rect& box = bounds();
    double height = box.height();
    float strength = isEnabled() ? 1.0f : 0.5f;
    Color track = mix(kOffTrack, onTint_, shownPosition_);
    context.fillPath(BezierPath::roundedRect(box, height / 2),
                     track.withAlpha(track.alpha * strength));

    double diameter = height - 2 * kInset;
    double travel = box.width() - 2 * kInset - diameter;
    // The thumb's left edge runs from kInset to kInset + travel as shownPosition_ goes from 0 to
    // 1.
    Rect thumb{box.minX() + kInset + travel * shownPosition_, box.minY() + kInset, diameter,
               diameter};
    context.beginShadowLayer(thumb.insetBy(-8, -8), Color::black(), 0.25f, 3, {0, 2});
    context.fillPath(BezierPath::oval(thumb), thumbTint_.withAlpha(thumbTint_.alpha * strength));
    context.endShadowLayer();
}

}  // namespace platform::ui
