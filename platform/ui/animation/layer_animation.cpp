/*
 * Evaluates a BasicAnimation over a model value, from its begin time, duration and fill settings.
 */
#include "platform/ui/animation/layer_animation.h"

#include <algorithm>

namespace platform::ui {

double BasicAnimation::valueAt(double now, double model) const {
    double from = fromValue.value_or(model);
    if (now < beginTime) return model;
    // Zero or negative duration goes straight here; otherwise begin 2, duration 0.5, now 2.25
    // gives t = 0.5.
    if (now >= endTime() || duration <= 0) {
        bool holds = fillForwards && !removedOnCompletion;
        return holds ? toValue : model;
    }
    double t = std::clamp((now - beginTime) / duration, 0.0, 1.0);
    return from + (toValue - from) * timing.progress(t);
}

bool BasicAnimation::isOver(double now) const {
    return now >= endTime() && !(fillForwards && !removedOnCompletion);
}

}  // namespace platform::ui
