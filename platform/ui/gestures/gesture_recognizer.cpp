/*
 * Base behaviour every recogniser shares. The touch hooks only record the touch's window location,
 * and setState stores the new state and runs the action except for failed and possible. Subclasses
 * call these hooks first, then choose their own state changes.
 */
#include "platform/ui/gestures/gesture_recognizer.h"

#include "platform/ui/gestures/window_coordinates.h"

namespace platform::ui {

GestureRecognizer::GestureRecognizer(Action action) : action_(std::move(action)) {}

void GestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        // Disabling a running continuous gesture ends it with a cancelled action before reset
        // returns it to possible; a recogniser still in possible just resets, with no action.
        if (state_ == GestureState::began || state_ == GestureState::changed) {
            setState(GestureState::cancelled);
        }
        reset();
    }
}

Point GestureRecognizer::locationIn(const View* view) const {
    return windowPointToView(view, location_);
}

void GestureRecognizer::touchBegan(const Touch& touch) {
    location_ = touch.location(nullptr);
}
void GestureRecognizer::touchMoved(const Touch& touch) {
    location_ = touch.location(nullptr);
}
void GestureRecognizer::touchEnded(const Touch& touch) {
    location_ = touch.location(nullptr);
}
void GestureRecognizer::touchCancelled(const Touch& /*touch*/) {
    if (state_ == GestureState::began || state_ == GestureState::changed) {
        setState(GestureState::cancelled);
    } else if (state_ == GestureState::possible) {
        setState(GestureState::failed);
    }
}

void GestureRecognizer::reset() {
    state_ = GestureState::possible;
}

void GestureRecognizer::setState(GestureState state) {
    state_ = state;
    if (state != GestureState::failed && state != GestureState::possible && action_) {
        // The action may detach or drop the recogniser; keep a copy of the callable.
        Action action = action_;
        action(*this);
    }
}

}  // namespace platform::ui
