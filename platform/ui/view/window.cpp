/*
 * Implements the root view that drives each frame: a tick lets the touch interceptor see the
 * clock's time, advances the animator, then lays out, and reports a pending redraw until the host
 * calls didDisplay. A touch is hit-tested once, when it begins, and is kept by id in touches_.
 * Every later phase goes to the same view unless the interceptor claims it. Blocking new touches
 * has two parts: a nesting counter for the whole window, and a list of weakly held region roots.
 * IgnoringInteraction begins and ends these as a pair.
 */
#include "platform/ui/view/window.h"

#include <algorithm>

#include "platform/dispatch/sequence_checker.h"
#include "platform/ui/animation/animator.h"
#include "platform/ui/animation/clock.h"
#include "platform/ui/layout/layout_engine.h"

namespace platform::ui {

// clock_ is declared before animator_, so the animator is built with the clock chosen here, or
// with the default when none is given.
Window::Window(Size size, EdgeInsets safeAreaInsets, std::shared_ptr<Clock> clock)
    : View(Rect{{0, 0}, size}),
      deviceInsets_(safeAreaInsets),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      animator_(std::make_unique<Animator>(clock_)) {}

Window::~Window() = default;

void Window::setDeviceSafeAreaInsets(const EdgeInsets& insets) {
    // Equal insets return early, so nothing is invalidated or laid out again.
    if (insets == deviceInsets_) return;
    deviceInsets_ = insets;
    LayoutEngine::invalidate();
    markSubtreeNeedsLayout();
}

void Window::setScale(double scale) {
    scale_ = scale;
    needsDisplay_ = true;
}

void Window::setNeedsDisplayInRect(const Rect& rect) {
    if (rect.isEmpty()) return;
    // A first request records its rect, and a further one grows the pending rect to cover both:
    // (0,0,10,10) then (20,0,10,10) gives (0,0,30,10). When the whole window already waits for a
    // redraw (no rect), it stays whole.
    if (!needsDisplay_) {
        needsDisplay_ = true;
        dirtyRect_ = rect;
    } else if (dirtyRect_) {
        dirtyRect_ = dirtyRect_->united(rect);
    }
}

bool Window::tick() {
    dispatch::assertMainThread();
    // The local shared_ptr copy keeps the interceptor alive through its own call, even if it
    // replaces itself.
    if (auto interceptor = interceptor_) interceptor->tick(clock_->now());
    animator_->tick();
    layoutIfNeeded();
    return needsDisplay_;
}

void Window::beginIgnoringInteraction(const ViewPtr& region) {
    if (!region) return;
    ignoredRegions_.push_back(region);
}

void Window::endIgnoringInteraction(const View* region) {
    for (auto it = ignoredRegions_.begin(); it != ignoredRegions_.end(); ++it) {
        auto view = it->lock();
        // Only the first match is removed, matching one entry per begin. A null region matches an
        // entry whose view is gone, which is how an ended block releases a region that has died.
        if (view.get() == region || (!view && !region)) {
            ignoredRegions_.erase(it);
            return;
        }
    }
}

bool Window::isIgnoringInteraction() const {
    if (ignoringInteraction_ > 0) return true;
    return std::any_of(ignoredRegions_.begin(), ignoredRegions_.end(),
                       [](const std::weak_ptr<View>& region) { return !region.expired(); });
}

bool Window::isIgnoringInteraction(const View* view) const {
    if (ignoringInteraction_ > 0) return true;
    for (const auto& entry : ignoredRegions_) {
        auto region = entry.lock();
        if (!region) continue;
        for (const View* v = view; v; v = v->superview()) {
            if (v == region.get()) return true;
        }
    }
    return false;
}

bool Window::sendTouch(long id, TouchPhase phase, Point location, std::optional<double> timestamp) {
    dispatch::assertMainThread();
    const double now = timestamp.value_or(clock_->now());
    TouchPtr touch;
    if (phase == TouchPhase::began) {
        // Dropped whole: its later phases find no touch and go nowhere either.
        if (ignoringInteraction_ > 0) return false;
        // Layout runs first so the hit test sees current frames. A dropped touch is never stored,
        // so its later phases are ignored.
        layoutIfNeeded();
        ViewPtr view = hitTest(location, nullptr);
        if (view && isIgnoringInteraction(view.get())) return false;
        touch = std::make_shared<Touch>(id, location, now);
        touch->setWindow(this);
        touch->setView(view);
        touches_[id] = touch;
    } else {
        auto found = touches_.find(id);
        if (found == touches_.end()) return true;
        touch = found->second;
        touch->update(phase, location, now);
    }
    TouchEvent event;
    event.timestamp = now;
    for (const auto& [touchId, t] : touches_) event.allTouches.push_back(t);
    bool ends = phase == TouchPhase::ended || phase == TouchPhase::cancelled;
    auto interceptor = interceptor_;  // may replace itself while it runs
    bool intercepted = interceptor && interceptor->interceptTouch(touch, event);
    auto view = touch->view();
    if (!intercepted && view) {
        TouchSet set{touch};
        switch (phase) {
            case TouchPhase::began:
                view->touchesBegan(set, event);
                break;
            case TouchPhase::moved:
            case TouchPhase::stationary:
                view->touchesMoved(set, event);
                break;
            case TouchPhase::ended:
                view->touchesEnded(set, event);
                break;
            case TouchPhase::cancelled:
                view->touchesCancelled(set, event);
                break;
        }
    }
    // The touch is erased only after delivery, so an ending touch still appears in the event's
    // allTouches.
    if (ends) touches_.erase(id);
    return true;
}

IgnoringInteraction::IgnoringInteraction(Window& window, std::vector<ViewPtr> regions)
    : window_(window.sharedView()) {
    // Null regions are dropped, and if none remain the whole window is blocked instead.
    regions.erase(std::remove(regions.begin(), regions.end(), nullptr), regions.end());
    whole_ = regions.empty();
    if (whole_) {
        window.beginIgnoringInteraction();
        return;
    }
    for (const ViewPtr& region : regions) {
        window.beginIgnoringInteraction(region);
        regions_.push_back(region);
    }
}

// Releases at most once: window_ is reset, so a later call or the destructor finds no window and
// only clears the list. A region that died is passed as null, which matches its expired entry.
void IgnoringInteraction::end() {
    auto view = window_.lock();
    window_.reset();
    Window* window = view ? view->asWindow() : nullptr;
    if (window && whole_) window->endIgnoringInteraction();
    for (const auto& entry : regions_) {
        auto region = entry.lock();
        if (window) window->endIgnoringInteraction(region.get());
    }
    regions_.clear();
}

}  // namespace platform::ui
