#pragma once
// BasicAnimation: one numeric property of a drawn piece (a key path such as "position.y" or
// "opacity") going from its value at the start to `toValue` over `duration`, starting at
// `beginTime` on the window's clock, eased by a timing curve. Before the begin time the
// model value shows; after the end the model value shows again, unless the animation fills
// forwards and is not removed on completion, in which case the end value stays.
//
// Plain value; evaluate it with valueAt(). Pieces that are drawn by their owner view (the
// confetti's) keep a list of these and ask each frame.
//
//   BasicAnimation fade{.keyPath = "opacity", .toValue = 0, .beginTime = now + 0.6,
//                       .duration = 0.4, .timing = TimingCurve::easeOut(),
//                       .fillForwards = true, .removedOnCompletion = false};
//   double opacity = fade.valueAt(clock.now(), /*model*/ 1);

#include <optional>
#include <string>

#include "platform/ui/animation/timing_curve.h"

namespace platform::ui {

struct BasicAnimation {
    std::string keyPath;
    double toValue = 0;
    // The start value; the model value when absent.
    std::optional<double> fromValue;
    double beginTime = 0;
    double duration = 0.25;
    TimingCurve timing = TimingCurve::linear();
    bool fillForwards = false;
    bool removedOnCompletion = true;

    double endTime() const { return beginTime + duration; }
    // The value shown at `now` over a model value of `model`.
    double valueAt(double now, double model) const;
    // Whether the animation has nothing more to show (ended and not holding its end value).
    bool isOver(double now) const;
};

}  // namespace platform::ui
