#pragma once
// TapGestureRecognizer: one finger down and up again without moving further than
// `allowableMovement` points and within `maximumDuration` seconds. Discrete: the action runs
// once, in `ended`.

#include "platform/ui/gestures/gesture_recognizer.h"

namespace platform::ui {

class TapGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;

    double allowableMovement = 10;
    double maximumDuration = 0.75;

    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
    void touchCancelled(const Touch& touch) override;
    void reset() override;

  private:
    Point start_;
    double startTime_ = 0;
    bool tracking_ = false;
};

}  // namespace platform::ui
