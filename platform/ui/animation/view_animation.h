#pragma once
// Animation blocks: property changes made inside `changes` animate from what is on screen to
// the new values, on the window's display tick; `completion` runs once they all end.
//
//   animate({.duration = 0.3, .curve = TimingCurve::easeOut()},
//           [&] { sheet->setTransform(AffineTransform::identity()); },
//           [&](bool finished) { ... });
//   animate(0.25, [&] { bottomConstraint->setConstant(0); root->layoutIfNeeded(); });
//
// Views not in a window, and blocks of zero duration and delay, change at once; their
// completion then runs before animate() returns. Blocks may nest; the
// inner block's parameters apply to its own changes. Main loop only.

#include <functional>

#include "platform/ui/animation/timing_curve.h"

namespace platform::ui {

struct AnimationParameters {
    double duration = 0.2;
    double delay = 0;
    TimingCurve curve = TimingCurve::standard();
};

void animate(const AnimationParameters& parameters, const std::function<void()>& changes,
             std::function<void(bool finished)> completion = {});
void animate(double duration, const std::function<void()>& changes,
             std::function<void(bool finished)> completion = {});
// Runs `changes` without animation, even inside an animation block.
void performWithoutAnimation(const std::function<void()>& changes);

}  // namespace platform::ui
