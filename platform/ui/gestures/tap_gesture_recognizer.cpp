/*
 * Adds tap rules to the base hooks. touchBegan records where and when the finger went down.
 * touchMoved fails the tap once the finger strays beyond allowableMovement. touchEnded chooses
 * ended or failed from distance and duration.
 */
#include "platform/ui/gestures/tap_gesture_recognizer.h"

#include <cmath>

namespace platform::ui {

void TapGestureRecognizer::touchBegan(const Touch& touch) {
    GestureRecognizer::touchBegan(touch);
    if (state() != GestureState::possible) return;
    start_ = touch.location(nullptr);
    startTime_ = touch.timestamp();
    tracking_ = true;
}

void TapGestureRecognizer::touchMoved(const Touch& touch) {
    GestureRecognizer::touchMoved(touch);
    if (!tracking_ || state() != GestureState::possible) return;
    if (distance(touch.location(nullptr), start_) > allowableMovement) {
        tracking_ = false;
        setState(GestureState::failed);
    }
}

void TapGestureRecognizer::touchEnded(const Touch& touch) {
    GestureRecognizer::touchEnded(touch);
    if (!tracking_ || state() != GestureState::possible) return;
    tracking_ = false;
    bool still = distance(touch.location(nullptr), start_) <= allowableMovement;
    bool quick = touch.timestamp() - startTime_ <= maximumDuration;
    // Both bounds are inclusive. With the defaults, a lift at 0.8 s fails without any movement,
    // and a lift at 0.5 s exactly 10 points away ends the tap.
    setState(still && quick ? GestureState::ended : GestureState::failed);
}

void TapGestureRecognizer::touchCancelled(const Touch& touch) {
    tracking_ = false;
    GestureRecognizer::touchCancelled(touch);
}

void TapGestureRecognizer::reset() {
    tracking_ = false;
    GestureRecognizer::reset();
}

}  // namespace platform::ui
