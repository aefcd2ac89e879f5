/*
 * Adds timing to the base hooks. touchBegan records the first touch's start point and time. The
 * state then leaves possible from advance on the display tick, from a move once the time is up, or
 * from the lift. tracking_ stays true only while that touch is down and the gesture is undecided
 * or running.
 */
#include "platform/ui/gestures/long_press_gesture_recognizer.h"

#include <cmath>

namespace platform::ui {

void LongPressGestureRecognizer::touchBegan(const Touch& touch) {
    GestureRecognizer::touchBegan(touch);
    // A touch that begins while a gesture is running or finished keeps the earlier start point and
    // time.
    if (state() != GestureState::possible) return;
    start_ = touch.location(nullptr);
    startTime_ = touch.timestamp();
    tracking_ = true;
}

void LongPressGestureRecognizer::touchMoved(const Touch& touch) {
    GestureRecognizer::touchMoved(touch);
    if (!tracking_) return;
    if (state() == GestureState::possible) {
        // Time is checked before distance. With the defaults, a move at 0.6 s begins the gesture
        // even 20 points away, while a move at 0.3 s more than 10 points away fails it.
        if (touch.timestamp() - startTime_ >= minimumPressDuration) {
            setState(GestureState::began);
        } else if (distance(touch.location(nullptr), start_) > allowableMovement) {
            tracking_ = false;
            setState(GestureState::failed);
            return;
        }
    }
    // After a began just above, the same move also reports changed, so the action runs twice for
    // one event.
    if (state() == GestureState::began || state() == GestureState::changed) {
        setState(GestureState::changed);
    }
}

void LongPressGestureRecognizer::touchEnded(const Touch& touch) {
    GestureRecognizer::touchEnded(touch);
    if (!tracking_) return;
    tracking_ = false;
    if (state() == GestureState::possible) {
        // A finger that rested long enough but whose tick came late still counts.
        if (touch.timestamp() - startTime_ >= minimumPressDuration) {
            setState(GestureState::began);
            setState(GestureState::ended);
        } else {
            setState(GestureState::failed);
        }
    } else if (state() == GestureState::began || state() == GestureState::changed) {
        setState(GestureState::ended);
    }
}

void LongPressGestureRecognizer::touchCancelled(const Touch& touch) {
    tracking_ = false;
    GestureRecognizer::touchCancelled(touch);
}

void LongPressGestureRecognizer::advance(double now) {
    if (tracking_ && state() == GestureState::possible &&
        now - startTime_ >= minimumPressDuration) {
        setState(GestureState::began);
    }
}

void LongPressGestureRecognizer::reset() {
    tracking_ = false;
    GestureRecognizer::reset();
}

}  // namespace platform::ui
