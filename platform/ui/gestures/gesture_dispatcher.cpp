/*
 * Routes a window's touches to gesture recognizers before the views handle them. install makes one
 * dispatcher the window's touch interceptor. On a touch's began phase, collect gathers recognizers
 * from the hit view up to the root. Each later phase of the same touch id goes to those not yet
 * finished, then resolve lets the first active one cancel the recognizers it cannot run with and,
 * if asked, cancel the view's touches. tick advances unfinished recognizers over time and resolves
 * again.
 */
#include "platform/ui/gestures/gesture_dispatcher.h"

#include <algorithm>

#include "platform/ui/gestures/gesture_recognizer.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

namespace {

bool isActive(GestureState state) {
    // Ended counts as active, so a recognizer that finishes in a single step can still win.
    return state == GestureState::began || state == GestureState::changed ||
           state == GestureState::ended;
}

bool isFinished(GestureState state) {
    return state == GestureState::ended || state == GestureState::cancelled ||
           state == GestureState::failed;
}

}  // namespace

std::shared_ptr<GestureDispatcher> GestureDispatcher::install(Window& window) {
    // Returns the window's existing dispatcher, so installing twice keeps one dispatcher and its
    // tracked touches.
    if (auto existing = std::dynamic_pointer_cast<GestureDispatcher>(window.touchInterceptor()))
        return existing;
    auto dispatcher = std::make_shared<GestureDispatcher>();
    window.setTouchInterceptor(dispatcher);
    return dispatcher;
}

void GestureDispatcher::collect(const TouchPtr& touch, Tracked& tracked) {
    auto hit = touch->view();
    bool passedControl = false;
    for (View* view = hit.get(); view; view = view->superview()) {
        for (const auto& recognizer : view->gestureRecognizers()) {
            if (!recognizer->isEnabled()) continue;
            // passedControl is set after a view's own recognizers are taken, so only that view's
            // ancestors lose recognizers that yield to controls.
            if (passedControl && recognizer->yieldsToControls()) continue;
            recognizer->attachTo(view);
            tracked.recognizers.push_back(recognizer);
        }
        if (view->takesTouchesFromAncestorGestures()) passedControl = true;
    }
}

bool GestureDispatcher::dispatch(const TouchPtr& touch, const TouchEvent& event) {
    if (touch->phase() == TouchPhase::began) {
        Tracked tracked;
        tracked.touch = touch;
        collect(touch, tracked);
        touches_[touch->id()] = std::move(tracked);
    }
    auto found = touches_.find(touch->id());
    // A touch whose began phase was never seen is not tracked, and the view keeps it.
    if (found == touches_.end()) return false;
    Tracked& tracked = found->second;

    // Copy: actions may add or remove recognisers.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    for (const auto& weak : tracked.recognizers) {
        // Only weak references are held, so recognizers destroyed meanwhile drop out.
        if (auto recognizer = weak.lock()) recognizers.push_back(recognizer);
    }
    for (const auto& recognizer : recognizers) {
        if (isFinished(recognizer->state())) continue;
        switch (touch->phase()) {
            case TouchPhase::began:
                recognizer->touchBegan(*touch);
                break;
            case TouchPhase::moved:
            case TouchPhase::stationary:
                recognizer->touchMoved(*touch);
                break;
            case TouchPhase::ended:
                recognizer->touchEnded(*touch);
                break;
            case TouchPhase::cancelled:
                recognizer->touchCancelled(*touch);
                break;
        }
    }
    resolve(touch, event, tracked);

    // True once a winner has cancelled the view's touches; every later phase of the touch is then
    // kept from the view.
    bool intercept = tracked.viewCancelled;
    if (touch->phase() == TouchPhase::ended || touch->phase() == TouchPhase::cancelled) {
        // Every recognizer for the touch is reset, finished ones included, and the touch id is
        // forgotten.
        for (const auto& recognizer : recognizers) recognizer->reset();
        touches_.erase(touch->id());
    }
    return intercept;
}

void GestureDispatcher::resolve(const TouchPtr& touch, const TouchEvent& event, Tracked& tracked) {
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    for (const auto& weak : tracked.recognizers) {
        if (auto recognizer = weak.lock()) recognizers.push_back(recognizer);
    }
    // The first active recognizer in collection order wins, so those nearest the hit view come
    // first; the break allows one winner per pass.
    for (const auto& winner : recognizers) {
        if (!isActive(winner->state())) continue;
        // Others that may not recognise alongside the winner are out.
        for (const auto& other : recognizers) {
            if (other == winner) continue;
            bool together = (winner->shouldRecognizeSimultaneously &&
                             winner->shouldRecognizeSimultaneously(*winner, *other)) ||
                            (other->shouldRecognizeSimultaneously &&
                             other->shouldRecognizeSimultaneously(*other, *winner));
            if (together || isFinished(other->state())) continue;
            other->touchCancelled(*touch);
        }
        // The view's touches are cancelled at most once per touch.
        if (winner->cancelsTouchesInView() && !tracked.viewCancelled) {
            tracked.viewCancelled = true;
            if (auto view = touch->view()) view->touchesCancelled({touch}, event);
        }
        break;
    }
}

void GestureDispatcher::tick(double now) {
    // Every tracked touch is advanced and resolved with an event carrying only that touch.
    for (auto& [id, tracked] : touches_) {
        auto touch = tracked.touch.lock();
        if (!touch) continue;
        for (const auto& weak : tracked.recognizers) {
            auto recognizer = weak.lock();
            if (recognizer && !isFinished(recognizer->state())) recognizer->advance(now);
        }
        TouchEvent event{now, {touch}};
        resolve(touch, event, tracked);
    }
}

}  // namespace platform::ui
