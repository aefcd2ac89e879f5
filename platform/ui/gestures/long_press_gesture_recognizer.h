#pragma once
// LongPressGestureRecognizer: a finger that rests for `minimumPressDuration` seconds without
// moving more than `allowableMovement` points. Continuous: began when the time is up (also
// while the finger does not move: the display tick drives it), changed as the finger then
// moves, ended when it lifts. Lifting or moving too far before the time is up fails it.

#include "platform/ui/gestures/gesture_recognizer.h"

namespace platform::ui {

class LongPressGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;

    double minimumPressDuration = 0.5;
    double allowableMovement = 10;

    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
    void touchCancelled(const Touch& touch) override;
    void advance(double now) override;
    void reset() override;

  private:
    Point start_;
    double startTime_ = 0;
    bool tracking_ = false;
};

}  // namespace platform::ui
