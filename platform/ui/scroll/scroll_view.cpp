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
// Indicator bars: thickness, distance from the view's (safe) edges, shortest length, and
// their fade after scrolling stops.
constexpr double kIndicatorThickness = 3;
constexpr double kIndicatorInset = 3;
constexpr double kIndicatorMinLength = 36;
constexpr double kIndicatorFadeDelay = 0.5;
constexpr double kIndicatorFadeDuration = 0.3;
constexpr Color kIndicatorColor{0.5f, 0.5f, 0.5f, 0.75f};

// Recognises at once a touch that lands while the view decelerates (after stopping it), so
// that the taps and controls under the touch lose it; fails for any other touch. It stays
// recognised while the finger is down and says when the finger lifts.
class ScrollStopRecognizer : public GestureRecognizer {
  public:
    ScrollStopRecognizer(std::function<bool()> stop, std::function<void()> lifted)
        : stop_(std::move(stop)), lifted_(std::move(lifted)) {}
    void touchBegan(const Touch& touch) override {
        GestureRecognizer::touchBegan(touch);
        if (state() != GestureState::possible) return;
        setState(stop_() ? GestureState::began : GestureState::failed);
    }
    void touchEnded(const Touch& touch) override {
        GestureRecognizer::touchEnded(touch);
        if (state() != GestureState::began) return;
        setState(GestureState::ended);
        lifted_();
    }
    void touchCancelled(const Touch& touch) override {
        bool held = state() == GestureState::began;
        GestureRecognizer::touchCancelled(touch);
        if (held) lifted_();
    }
    // A control under the finger does not keep a moving list from stopping.
    bool yieldsToControls() const override { return false; }

  private:
    std::function<bool()> stop_;
    std::function<void()> lifted_;
};
}  // namespace

ScrollView::ScrollView(Rect frame) : View(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->setAction([this](GestureRecognizer&) { handlePan(); });
    addGestureRecognizer(pan_);
    stopOnTouch_ = std::make_shared<ScrollStopRecognizer>(
        [this] { return stopDecelerationForTouch(); }, [this] { touchThatStoppedLifted(); });
    // The finger that stopped the content may drag it on.
    stopOnTouch_->shouldRecognizeSimultaneously =
        [pan = pan_.get()](GestureRecognizer&, GestureRecognizer& other) { return &other == pan; };
    addGestureRecognizer(stopOnTouch_);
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

void ScrollView::setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior behavior) {
    insetAdjustment_ = behavior;
    setNeedsLayout();
}

ScrollView::Axes ScrollView::automaticallyAdjustedAxes() const {
    return {alwaysBounceHorizontal_ ||
                contentSize_.width + contentInset_.horizontal() > bounds().width(),
            true};
}

EdgeInsets ScrollView::safeAreaAdjustment() const {
    Axes axes;
    switch (insetAdjustment_) {
        case ContentInsetAdjustmentBehavior::never:
            return {};
        case ContentInsetAdjustmentBehavior::always:
            axes = {true, true};
            break;
        case ContentInsetAdjustmentBehavior::scrollableAxes:
            axes = {alwaysBounceHorizontal_ ||
                        contentSize_.width + contentInset_.horizontal() > bounds().width(),
                    alwaysBounceVertical_ ||
                        contentSize_.height + contentInset_.vertical() > bounds().height()};
            break;
        case ContentInsetAdjustmentBehavior::automatic:
            axes = automaticallyAdjustedAxes();
            break;
    }
    if (!axes.horizontal && !axes.vertical) return {};
    EdgeInsets safe = safeAreaInsets();
    return {axes.vertical ? safe.top : 0, axes.horizontal ? safe.left : 0,
            axes.vertical ? safe.bottom : 0, axes.horizontal ? safe.right : 0};
}

EdgeInsets ScrollView::adjustedContentInset() const {
    EdgeInsets add = safeAreaAdjustment();
    return {contentInset_.top + add.top, contentInset_.left + add.left,
            contentInset_.bottom + add.bottom, contentInset_.right + add.right};
}

void ScrollView::updateAdjustedContentInset() {
    EdgeInsets add = safeAreaAdjustment();
    if (add == appliedAdjustment_) return;
    Point offset = contentOffset();
    Point oldStart{-(contentInset_.left + appliedAdjustment_.left),
                   -(contentInset_.top + appliedAdjustment_.top)};
    appliedAdjustment_ = add;
    Point target = offset;
    if (offset.x == oldStart.x) target.x = -(contentInset_.left + add.left);
    if (offset.y == oldStart.y) target.y = -(contentInset_.top + add.top);
    adjustedContentInsetDidChange();
    if (target != offset && !dragging_ && !decelerating_ && !animatingScroll_) applyOffset(target);
}

Point ScrollView::minContentOffset() const {
    EdgeInsets inset = adjustedContentInset();
    return {-inset.left, -inset.top};
}

Point ScrollView::maxContentOffset() const {
    EdgeInsets inset = adjustedContentInset();
    Point min{-inset.left, -inset.top};
    return {std::max(min.x, contentSize_.width + inset.right - bounds().width()),
            std::max(min.y, contentSize_.height + inset.bottom - bounds().height())};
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

void ScrollView::setShowsVerticalScrollIndicator(bool shows) {
    showsVertical_ = shows;
    layoutIndicators();
}

void ScrollView::setShowsHorizontalScrollIndicator(bool shows) {
    showsHorizontal_ = shows;
    layoutIndicators();
}

void ScrollView::applyOffset(Point offset) {
    if (offset == contentOffset()) return;
    performWithoutAnimation([&] { setBounds({offset, bounds().size}); });
    setNeedsLayout();
    if (dragging_ || decelerating_)
        showIndicators();
    else
        layoutIndicators();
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
            stoppedByTouch_ = false;
            dragging_ = true;
            dragStartOffset_ = contentOffset();
            dragBeganTime_ = pan.timestamp();
            if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
            [[fallthrough]];
        }
        case GestureState::changed: {
            // Translation in window points mapped through this view's transforms, without the
            // bounds origin (which is what moves).
            Point t = pan.translationIn(this);
            lastMoveTime_ = pan.timestamp();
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
            // Both by the touches' own times: a main loop busy between the last move and the
            // lift, or in the middle of a notch, changes neither.
            const double lifted = pan.timestamp();
            bool rested =
                lifted - lastMoveTime_ > kRestTime || lifted - dragBeganTime_ < kInstantDrag;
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
                fadeIndicators();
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
        if (!dragging_) fadeIndicators();
        if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
    } else {
        animatingScroll_ = false;
        if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
    }
}

bool ScrollView::stopDecelerationForTouch() {
    if (!decelerating_ || !scrollEnabled_) return false;
    Point here = contentOffset();
    Point rest = clampedOffset(here);
    stopScrolling();
    if (rest != here) {
        // Past an end: back into the range, and the deceleration ends there.
        glide(rest, kScrollAnimationDuration, 0, true);
    } else {
        stoppedByTouch_ = true;
    }
    return true;
}

void ScrollView::touchThatStoppedLifted() {
    // A finger that went on to drag ends as a drag; one that only held the content ends the
    // deceleration where it stopped it.
    if (!stoppedByTouch_ || dragging_ || decelerating_) return;
    stoppedByTouch_ = false;
    fadeIndicators();
    if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
}

void ScrollView::layoutSubviews() {
    View::layoutSubviews();
    updateAdjustedContentInset();
    layoutIndicators();
}

void ScrollView::showIndicators() {
    for (int axis = 0; axis < 2; ++axis) {
        if (indicators_[axis]) continue;
        auto bar = std::make_shared<View>();
        bar->setBackgroundColor(kIndicatorColor);
        bar->setCornerRadius(kIndicatorThickness / 2);
        bar->setUserInteractionEnabled(false);
        bar->setAlpha(0);
        indicators_[axis] = bar;
    }
    layoutIndicators();
    for (const auto& bar : indicators_) {
        if (bar->superview() != this)
            addSubview(bar);
        else
            bringSubviewToFront(bar.get());
        performWithoutAnimation([&] { bar->setAlpha(bar->isHidden() ? 0 : 1); });
    }
}

void ScrollView::layoutIndicators() {
    if (!indicators_[0]) return;
    const Rect b = bounds();
    const Point offset = b.origin;
    const Point lo = minContentOffset();
    const Point hi = maxContentOffset();
    const EdgeInsets safe = safeAreaInsets();
    const bool shows[2] = {showsVertical_ && hi.y > lo.y, showsHorizontal_ && hi.x > lo.x};
    for (int axis = 0; axis < 2; ++axis) {
        View& bar = *indicators_[axis];
        bar.setHidden(!shows[axis]);
        if (!shows[axis]) continue;
        const bool vertical = axis == 0;
        // The track runs along the safe part of the edge, short of the other bar's corner.
        double start = (vertical ? safe.top : safe.left) + kIndicatorInset;
        double end = (vertical ? b.height() - safe.bottom : b.width() - safe.right) -
                     kIndicatorInset -
                     (shows[1 - axis] ? kIndicatorThickness + kIndicatorInset : 0);
        double track = std::max(0.0, end - start);
        double visible = vertical ? b.height() : b.width();
        double content = vertical ? contentSize_.height + contentInset_.vertical()
                                  : contentSize_.width + contentInset_.horizontal();
        double length = std::min(track, std::max(kIndicatorMinLength, track * visible / content));
        double at = vertical ? offset.y : offset.x;
        double from = vertical ? lo.y : lo.x;
        double to = vertical ? hi.y : hi.x;
        // Past an end the bar shortens by the overshoot, down to a dot.
        double over = at < from ? from - at : at > to ? at - to : 0;
        length = std::max(kIndicatorThickness * 2, length - over);
        double progress = std::clamp((at - from) / (to - from), 0.0, 1.0);
        double position = start + progress * (track - length);
        Rect frame =
            vertical
                ? Rect{b.x() + b.width() - safe.right - kIndicatorInset - kIndicatorThickness,
                       b.y() + position, kIndicatorThickness, length}
                : Rect{b.x() + position,
                       b.y() + b.height() - safe.bottom - kIndicatorInset - kIndicatorThickness,
                       length, kIndicatorThickness};
        performWithoutAnimation([&] { bar.setFrame(frame); });
    }
}

void ScrollView::fadeIndicators() {
    for (const auto& bar : indicators_) {
        if (!bar) continue;
        animate({.duration = kIndicatorFadeDuration, .delay = kIndicatorFadeDelay},
                [&] { bar->setAlpha(0); });
    }
}

}  // namespace platform::ui
