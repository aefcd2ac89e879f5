#pragma once
// TimingCurve: how an animation's progress follows time, as a cubic Bézier from (0, 0) to
// (1, 1) through two control points. Plain value.

namespace platform::ui {

struct TimingCurve {
    double x1 = 0.25, y1 = 0.1, x2 = 0.25, y2 = 1;

    static constexpr TimingCurve linear() { return {0, 0, 1, 1}; }
    static constexpr TimingCurve easeIn() { return {0.42, 0, 1, 1}; }
    static constexpr TimingCurve easeOut() { return {0, 0, 0.58, 1}; }
    static constexpr TimingCurve easeInOut() { return {0.42, 0, 0.58, 1}; }
    // The curve views animate with unless told otherwise.
    static constexpr TimingCurve standard() { return easeInOut(); }
    static constexpr TimingCurve cubicBezier(double x1, double y1, double x2, double y2) {
        return {x1, y1, x2, y2};
    }

    // Progress (0...1) at time fraction `t` (0...1).
    double progress(double t) const;
    bool operator==(const TimingCurve&) const = default;
};

}  // namespace platform::ui
