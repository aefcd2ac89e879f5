#pragma once
// PanGestureRecognizer: a finger that moves more than `minimumDistance` points. Continuous:
// began once past that distance, changed on every move, ended when the finger lifts.
// Translation and velocity are measured in a view's coordinates (window points scaled by that
// view's transform chain); velocity in points per second over the last moves.

#include <deque>

#include "platform/ui/gestures/gesture_recognizer.h"

namespace platform::ui {

class PanGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;

    double minimumDistance = 10;

    // The finger's movement since the gesture began (plus any offset set with setTranslation).
    Point translationIn(const View* view) const;
    // Makes the current translation read as `translation` from now on.
    void setTranslation(Point translation, const View* view);
    // Points per second, by the touches' own timestamps.
    Point velocityIn(const View* view) const;
    // The timestamp of the last touch event it took (seconds on the window's clock): when the
    // finger last moved or lifted, which a busy main loop may handle later.
    double timestamp() const { return timestamp_; }

    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
    void touchCancelled(const Touch& touch) override;
    void reset() override;
    bool yieldsToControls() const override { return false; }

  private:
    struct Sample {
        Point location;
        double time;
    };
    void addSample(const Touch& touch);

    Point start_;   // window points
    Point offset_;  // window points added by setTranslation
    std::deque<Sample> samples_;
    double timestamp_ = 0;
    bool tracking_ = false;
};

}  // namespace platform::ui
