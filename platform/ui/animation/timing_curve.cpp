#include "platform/ui/animation/timing_curve.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

double TimingCurve::progress(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    if (x1 == y1 && x2 == y2) return t;  // on the diagonal: linear
    // x(s) and y(s) of the Bézier with P0 = (0, 0), P3 = (1, 1); find s with x(s) = t.
    auto bezier = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    auto slope = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
    };
    double s = t;
    for (int i = 0; i < 16; ++i) {
        double x = bezier(x1, x2, s) - t;
        if (std::abs(x) < 1e-12) return bezier(y1, y2, s);
        double d = slope(x1, x2, s);
        if (std::abs(d) < 1e-6) break;
        s = std::clamp(s - x / d, 0.0, 1.0);
    }
    // Bisection where Newton's steps stall.
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 60; ++i) {
        double x = bezier(x1, x2, s);
        if (std::abs(x - t) < 1e-12) break;
        if (x < t) {
            lo = s;
        } else {
            hi = s;
        }
        s = (lo + hi) / 2;
    }
    return bezier(y1, y2, s);
}

}  // namespace platform::ui
