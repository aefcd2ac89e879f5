/*
 * Turns scene time into the state and value of one keyframe animation. AnimationPlayer::sampleAt
 * maps time to a Sample (whether it applies, eased progress within a pass, blend weight), and the
 * caller hands that progress to sampleVector or sampleOrientation, which use findSegment to pick
 * two neighbouring keyframes and the fraction between them. The player keeps its start time and
 * its started and stopped flags between calls, and this file only ever sets those flags, so each
 * delegate call happens at most once per player.
 */
#include "platform/scene/animation.h"

#include <algorithm>
#include <cmath>

namespace platform::scene {

namespace {

// A CSS/Core-Animation style cubic Bézier from (0,0) to (1,1) with control points
// (x1, y1) and (x2, y2), solved for x by bisection (monotonic in x).
float cubicBezier(float x1, float y1, float x2, float y2, float x) {
    // One coordinate of the curve with end points 0 and 1 and inner control values a and b:
    // 3(1-t)²t·a + 3(1-t)t²·b + t³.
    auto curve = [](float a, float b, float t) {
        const float u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    float low = 0, high = 1, t = x;
    // Forty halvings narrow t to 2^-40. Bisection needs x to rise with t, which holds for the
    // presets' control points, all within 0...1. Example for easeInEaseOut at x = 0.5: x(0.5) =
    // 0.5, so t settles at 0.5 and y is 0.5.
    for (int i = 0; i < 40; ++i) {
        t = (low + high) / 2;
        if (curve(x1, x2, t) < x)
            low = t;
        else
            high = t;
    }
    return curve(y1, y2, t);
}

// Index i and fraction f such that the value lies between values[i] and values[i + 1].
struct Segment {
    size_t index = 0;
    float fraction = 0;
};

// Even spacing example, count 4: progress 0.5 gives position 1.5, index 1, fraction 0.5; progress
// 1 gives position 3, capped to index 2 with fraction 1, so index + 1 stays in range.
Segment findSegment(const std::vector<float>& keyTimes, size_t count, float progress) {
    if (count < 2) return {};
    progress = std::clamp(progress, 0.0f, 1.0f);
    if (keyTimes.size() != count) {
        const float position = progress * float(count - 1);
        const size_t index = std::min(size_t(position), count - 2);
        return {index, position - float(index)};
    }
    if (progress <= keyTimes.front()) return {0, 0};
    if (progress >= keyTimes.back()) return {count - 2, 1};
    // Example: key times {0, 0.25, 1} and progress 0.5 give upper 2, index 1 and fraction 0.25 /
    // 0.75 = 1/3.
    const size_t upper =
        size_t(std::upper_bound(keyTimes.begin(), keyTimes.end(), progress) - keyTimes.begin());
    const size_t index = upper - 1;
    const float span = keyTimes[upper] - keyTimes[index];
    return {index, span > 0 ? (progress - keyTimes[index]) / span : 1.0f};
}

}  // namespace

float applyTimingFunction(TimingFunction function, float progress) {
    progress = std::clamp(progress, 0.0f, 1.0f);
    switch (function) {
        case TimingFunction::linear:
            return progress;
        case TimingFunction::easeIn:
            return cubicBezier(0.42f, 0, 1, 1, progress);
        case TimingFunction::easeOut:
            return cubicBezier(0, 0, 0.58f, 1, progress);
        case TimingFunction::easeInEaseOut:
            return cubicBezier(0.42f, 0, 0.58f, 1, progress);
        case TimingFunction::systemDefault:
            return cubicBezier(0.25f, 0.1f, 0.25f, 1, progress);
    }
    return progress;
}

AnimationSettings AnimationSettings::defaults() {
    AnimationSettings settings;
    settings.repeatCount = std::numeric_limits<float>::infinity();
    settings.fillMode = FillMode::forwards;
    settings.removedOnCompletion = false;
    return settings;
}

KeyframeAnimation::KeyframeAnimation(std::string keyPath, std::vector<float> keyTimes,
                                     KeyframeValues values, double duration)
    : keyPath(std::move(keyPath)), keyTimes(std::move(keyTimes)), values(std::move(values)) {
    timing.duration = duration;
}

size_t KeyframeAnimation::keyframeCount() const {
    return std::visit(
        [](const auto& list) -> size_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(list)>, std::monostate>) {
                return 0;
            } else {
                return list.size();
            }
        },
        values);
}

std::vector<Vec3> KeyframeAnimation::vec3Values() const {
    if (const auto* list = std::get_if<std::vector<Vec3>>(&values)) return *list;
    return {};
}

std::vector<Vec4> KeyframeAnimation::vec4Values() const {
    if (const auto* list = std::get_if<std::vector<Vec4>>(&values)) return *list;
    return {};
}

std::optional<Vec3> KeyframeAnimation::sampleVector(float progress) const {
    const auto* list = std::get_if<std::vector<Vec3>>(&values);
    if (!list || list->empty()) return std::nullopt;
    if (list->size() == 1) return list->front();
    const Segment segment = findSegment(keyTimes, list->size(), progress);
    return glm::mix((*list)[segment.index], (*list)[segment.index + 1], segment.fraction);
}

// Stored (x, y, z, w) values are converted and normalised before slerp, so non-unit keyframes
// still interpolate on the unit sphere.
std::optional<Quat> KeyframeAnimation::sampleOrientation(float progress) const {
    const auto* list = std::get_if<std::vector<Vec4>>(&values);
    if (!list || list->empty()) return std::nullopt;
    if (list->size() == 1) return glm::normalize(fromXYZW(list->front()));
    const Segment segment = findSegment(keyTimes, list->size(), progress);
    const Quat from = glm::normalize(fromXYZW((*list)[segment.index]));
    const Quat to = glm::normalize(fromXYZW((*list)[segment.index + 1]));
    return glm::normalize(glm::slerp(from, to, segment.fraction));  // takes the short way
}

AnimationPlayer::Sample AnimationPlayer::sampleAt(double time) {
    const KeyframeAnimation& animation = *animation_;
    const AnimationTiming& timing = animation.timing;
    // Fixed on the first call only; restart() clears it so the next call fixes it again.
    if (!startTime_) startTime_ = timing.usesSceneTimeBase ? 0.0 : time;

    // Example: start 10, beginTime 1, speed 2, timeOffset 0 and time 12 give local (12 - 11) * 2 =
    // 2.
    const double local =
        (time - (*startTime_ + timing.beginTime)) * timing.speed + timing.timeOffset;
    const double pass = std::max(timing.duration, 0.0);
    const double cycle = timing.autoreverses ? 2 * pass : pass;
    double active;
    // repeatDuration overrides repeatCount. Example: duration 2, autoreverses, repeatCount 1.5
    // gives a cycle of 4 and an active span of 6; a count of infinity makes the span infinite.
    if (timing.repeatDuration > 0) {
        active = timing.repeatDuration;
    } else {
        const double count = timing.repeatCount > 0 ? double(timing.repeatCount) : 1.0;
        active = std::isinf(count) ? std::numeric_limits<double>::infinity() : count * cycle;
    }

    Sample sample;
    double at = local;
    // Before the start only backwards or both fill shows anything, and then it shows progress 0.
    if (local < 0) {
        if (timing.fillMode != FillMode::backwards && timing.fillMode != FillMode::both)
            return sample;
        at = 0;
    } else if (local >= active) {
        sample.finished = true;
        if (!stopped_) {
            stopped_ = true;
            if (auto delegate = animation.delegate.lock())
                delegate->animationDidStop(animation, true);
        }
        if (timing.removedOnCompletion) return sample;
        if (timing.fillMode != FillMode::forwards && timing.fillMode != FillMode::both)
            return sample;
        at = active;
    }
    if (!started_ && local >= 0) {
        started_ = true;
        if (auto delegate = animation.delegate.lock()) delegate->animationDidStart(animation);
    }

    double inPass = 0;
    if (cycle > 0) {
        const double cycles = at / cycle;
        double inCycle = (cycles - std::floor(cycles)) * cycle;
        // The very end of the span shows the end of the last cycle, not its start.
        if (inCycle == 0 && at > 0) inCycle = cycle;
        // In the reverse half progress mirrors back. Example: pass 2 with autoreverses and at = 3
        // gives inCycle 3, inPass 1, linear 0.5.
        inPass = (timing.autoreverses && inCycle > pass) ? 2 * pass - inCycle : inCycle;
    }
    const float linear = pass > 0 ? float(std::clamp(inPass / pass, 0.0, 1.0)) : 0.0f;
    sample.active = true;
    sample.progress = applyTimingFunction(timing.timingFunction, linear);

    float weight = 1;
    // Weights use local rather than at, so a held value before the start, or past the end with a
    // fade-out, gets weight 0. Example: fadeInDuration 0.5 and local 0.25 give weight 0.5.
    if (timing.fadeInDuration > 0)
        weight = std::min(weight, float(std::max(local, 0.0) / timing.fadeInDuration));
    if (timing.fadeOutDuration > 0 && std::isfinite(active)) {
        weight = std::min(weight, float(std::max(active - local, 0.0) / timing.fadeOutDuration));
    }
    sample.weight = std::clamp(weight, 0.0f, 1.0f);
    return sample;
}

}  // namespace platform::scene
