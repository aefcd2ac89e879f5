#include "platform/ui/scroll/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/sequence_checker.h"
#include "platform/ui/animation/clock.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/gestures/gesture_dispatcher.h"
#include "platform/ui/gestures/pan_gesture_recognizer.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

namespace {
// A drag past an end moves the content at this fraction of the finger's speed.
constexpr double kRubberBand = 1.0 / 3.0;
// Programmatic animated scrolls and the spring back from past an end.
constexpr double kScrollAnimationDuration = 0.3;
// A deceleration ends when what is left of the glide is under this many points.
constexpr double kRestDistance = 0.5;
// Deceleration never lasts longer than this, nor shorter (for a snap to a near target).
constexpr double kMaxDeceleration = 2.5;
constexpr double kMinDeceleration = 0.25;
// A finger still for longer than this before it lifts has no speed.
constexpr double kRestTime = 0.05;
// No finger drags and lifts faster than this.
constexpr double kInstantDrag = 0.008;
}  // namespace

ScrollView::ScrollView(Rect frame) : View(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->setAction([this](GestureRecognizer&) { handlePan(); });
    addGestureRecognizer(pan_);
}

ScrollView::~ScrollView() = default;

void ScrollView::didMoveToWindow() {
    View::didMoveToWindow();
    if (Window* w = window()) GestureDispatcher::install(*w);
}

void ScrollView::setContentSize(Size size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    setNeedsDisplay();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    contentInset_ = inset;
    setNeedsLayout();
}

void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

void ScrollView::setDecelerationRate(double rate) {
    decelerationRate_ = std::clamp(rate, 0.5, 0.9999);
}

Point ScrollView::minContentOffset() const {
    return {-contentInset_.left, -contentInset_.top};
}

Point ScrollView::maxContentOffset() const {
    Point min = minContentOffset();
    return {std::max(min.x, contentSize_.width + contentInset_.right - bounds().width()),
            std::max(min.y, contentSize_.height + contentInset_.bottom - bounds().height())};
}

Point ScrollView::clampedOffset(Point offset) const {
    Point min = minContentOffset();
    Point max = maxContentOffset();
    return {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
}

bool ScrollView::canScrollHorizontally() const {
    return alwaysBounceHorizontal_ || maxContentOffset().x > minContentOffset().x;
}

bool ScrollView::canScrollVertically() const {
    return alwaysBounceVertical_ || maxContentOffset().y > minContentOffset().y;
}

void ScrollView::applyOffset(Point offset) {
    if (offset == contentOffset()) return;
    performWithoutAnimation([&] { setBounds({offset, bounds().size}); });
    setNeedsLayout();
    contentOffsetDidChange();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    dispatch::assertMainThread();
    stopScrolling();
    if (!animated || !window()) {
        applyOffset(offset);
        return;
    }
    if (offset == contentOffset()) return;
    animatingScroll_ = true;
    glide(offset, kScrollAnimationDuration, 0, false);
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Point offset = contentOffset();
    Size size = bounds().size;
    if (rect.maxX() > offset.x + size.width) offset.x = rect.maxX() - size.width;
    if (rect.minX() < offset.x) offset.x = rect.minX();
    if (rect.maxY() > offset.y + size.height) offset.y = rect.maxY() - size.height;
    if (rect.minY() < offset.y) offset.y = rect.minY();
    setContentOffset(clampedOffset(offset), animated);
}

Point ScrollView::rubberBanded(Point offset) const {
    Point min = minContentOffset();
    Point max = maxContentOffset();
    auto band = [&](double value, double lo, double hi) {
        if (!bounces_) return std::clamp(value, lo, hi);
        if (value < lo) return lo - (lo - value) * kRubberBand;
        if (value > hi) return hi + (value - hi) * kRubberBand;
        return value;
    };
    return {band(offset.x, min.x, max.x), band(offset.y, min.y, max.y)};
}

void ScrollView::stopScrolling() {
    if (!decelerating_ && !animatingScroll_) return;
    ++glideGeneration_;
    decelerating_ = false;
    animatingScroll_ = false;
}

Point ScrollView::targetContentOffsetForRelease(Point naturalTarget, Point /*velocity*/) {
    return naturalTarget;
}

void ScrollView::handlePan() {
    PanGestureRecognizer& pan = *pan_;
    switch (pan.state()) {
        case GestureState::began: {
            stopScrolling();
            dragging_ = true;
            dragStartOffset_ = contentOffset();
            if (Window* w = window()) dragBeganTime_ = w->clock().now();
            if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
            [[fallthrough]];
        }
        case GestureState::changed: {
            // Translation in window points mapped through this view's transforms, without the
            // bounds origin (which is what moves).
            Point t = pan.translationIn(this);
            if (Window* w = window()) lastMoveTime_ = w->clock().now();
            Point raw = dragStartOffset_ -
                        Point{canScrollHorizontally() ? t.x : 0, canScrollVertically() ? t.y : 0};
            // Past an end the excess follows at the rubber-band rate.
            applyOffset(rubberBanded(raw));
            break;
        }
        case GestureState::ended:
        case GestureState::cancelled: {
            if (!dragging_) break;
            dragging_ = false;
            // A finger that rested before lifting throws nothing; nor does a drag over within a
            // few milliseconds (the window host's wheel notch: a drag of 40 points at once).
            double now = window() ? window()->clock().now() : 0;
            bool rested = now - lastMoveTime_ > kRestTime || now - dragBeganTime_ < kInstantDrag;
            Point v =
                pan.state() == GestureState::ended && !rested ? pan.velocityIn(this) : Point{};
            // Finger velocity (points/s) to content velocity (points/ms).
            Point velocity{canScrollHorizontally() ? -v.x / 1000 : 0,
                           canScrollVertically() ? -v.y / 1000 : 0};
            double r = decelerationRate_;
            double glideFactor = r / (1 - r);
            Point start = contentOffset();
            Point natural = clampedOffset(start + velocity * glideFactor);
            Point target = targetContentOffsetForRelease(natural, velocity);
            if (auto d = delegate()) d->scrollViewWillEndDragging(*this, velocity, target);
            target = clampedOffset(target);
            double distance = std::hypot(target.x - start.x, target.y - start.y);
            bool willDecelerate = distance >= kRestDistance;
            if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
            if (!willDecelerate) {
                applyOffset(target);
                break;
            }
            // The decay constant (per second) of the rate, and the time the glide needs to
            // come within kRestDistance of its target at that decay.
            double decay = -std::log(r) * 1000;
            double duration =
                std::clamp(std::log(std::max(distance, 1.0) / kRestDistance * 2) / decay,
                           kMinDeceleration, kMaxDeceleration);
            decelerating_ = true;
            if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
            glide(target, duration, decay, true);
            break;
        }
        default:
            break;
    }
}

void ScrollView::glide(Point target, double duration, double decay, bool decelerating) {
    unsigned long generation = ++glideGeneration_;
    if (decelerating)
        decelerating_ = true;
    else
        animatingScroll_ = true;
    Point from = contentOffset();
    std::weak_ptr<View> weak =
        weak_from_this().expired() ? std::weak_ptr<View>() : std::weak_ptr<View>(sharedView());
    // Exponential ease: covers the distance the way a decaying velocity does, normalised to
    // end exactly at the target.
    double end = decay > 0 ? 1 - std::exp(-decay * duration) : 1;
    auto step = [this, weak, generation, from, target, decay, duration, end](double t) {
        if (weak.expired() || generation != glideGeneration_) return;
        double p = decay > 0 ? (1 - std::exp(-decay * duration * t)) / end : t;
        if (t >= 1) p = 1;
        applyOffset(from + (target - from) * p);
    };
    AnimationParameters parameters{
        .duration = duration,
        .delay = 0,
        .curve = decay > 0 ? TimingCurve::linear() : TimingCurve::easeInOut()};
    animate(
        parameters, [&] { animateProperty("contentOffset", step); },
        [this, weak, generation, decelerating](bool) {
            if (weak.expired() || generation != glideGeneration_) return;
            finishGlide(decelerating);
        });
}

void ScrollView::finishGlide(bool decelerating) {
    ++glideGeneration_;
    if (decelerating) {
        decelerating_ = false;
        if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
    } else {
        animatingScroll_ = false;
        if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
    }
}

}  // namespace platform::ui
