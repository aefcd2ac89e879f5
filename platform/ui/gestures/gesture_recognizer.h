#pragma once
// GestureRecognizer: turns a sequence of touches on a view into one gesture, and calls its
// action as the gesture moves through its states.
//
// A recogniser is attached to one view (View::addGestureRecognizer) and sees the touches that
// start on that view or its subviews (the TouchDispatcher delivers them). Discrete gestures
// (tap) go possible → ended or failed; continuous ones (long press, pan) go possible → began
// → changed … → ended or cancelled, or failed. The action runs on every state change except
// to `failed`; after ended, cancelled or failed the recogniser resets to `possible` once its
// touches are over.
//
// Time: touches carry their timestamp in seconds on the window's clock, and the dispatcher
// calls `advance(now)` from the display tick, so timing gestures (long press) run the same on
// a real clock and on a test's virtual clock.
//
// Thread: the main loop, like the views.
//
//   auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) { ... });
//   view->addGestureRecognizer(tap);

#include <functional>
#include <memory>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/ui/view/touch.h"

namespace platform::ui {

class View;

enum class GestureState { possible, began, changed, ended, cancelled, failed };

class GestureRecognizer {
  public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    GestureState state() const { return state_; }
    // The view it is attached to, or none.
    View* view() const { return view_; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // Whether the touches of a recognised gesture are taken away from the view underneath
    // (its touch hooks get a cancel). On by default.
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    // Asked when this recogniser and `other` both want the same touches; false by default,
    // in which case the first to leave `possible` cancels the other.
    std::function<bool(GestureRecognizer& self, GestureRecognizer& other)>
        shouldRecognizeSimultaneously;

    void setAction(Action action) { action_ = std::move(action); }

    // Where the gesture's (first) touch is now, in `view`'s coordinates (window points for
    // none).
    Point locationIn(const View* view) const;
    // The same in window points.
    Point windowLocation() const { return location_; }

    // Driven by the TouchDispatcher.
    virtual void touchBegan(const Touch& touch);
    virtual void touchMoved(const Touch& touch);
    virtual void touchEnded(const Touch& touch);
    virtual void touchCancelled(const Touch& touch);
    // The display tick: lets timing gestures fire while the finger rests.
    virtual void advance(double /*now*/) {}
    // Back to `possible`, forgetting the gesture's touches.
    virtual void reset();

    // Whether this recogniser is a discrete "tap-like" one that an enabled control under the
    // touch takes precedence over (controls win over an ancestor's taps and long presses).
    virtual bool yieldsToControls() const { return true; }

    // Attaching; View calls it.
    void attachTo(View* view) { view_ = view; }

  protected:
    // Moves to `state` and runs the action (not for `failed`).
    void setState(GestureState state);
    void setLocation(Point location) { location_ = location; }
    bool isFinished() const {
        return state_ == GestureState::ended || state_ == GestureState::cancelled ||
               state_ == GestureState::failed;
    }

  private:
    Action action_;
    View* view_ = nullptr;
    GestureState state_ = GestureState::possible;
    Point location_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
};

}  // namespace platform::ui
