/*
 * Samples a Gradient at a position by interpolating linearly between the two stops around it.
 */
#include "platform/ui/draw/gfx/gradient.h"

#include <algorithm>

namespace platform::ui {

Color Gradient::colorAt(double t) const {
    if (colors.empty()) return Color::clear();
    if (colors.size() == 1) return colors.front();
    auto location = [&](size_t i) {
        // Locations are used only when there is exactly one per colour; otherwise three stops fall
        // at 0, 0.5 and 1.
        if (locations.size() == colors.size()) return locations[i];
        return static_cast<double>(i) / static_cast<double>(colors.size() - 1);
    };
    if (t <= location(0)) return colors.front();
    for (size_t i = 1; i < colors.size(); ++i) {
        double l0 = location(i - 1), l1 = location(i);
        if (t <= l1) {
            // Stops at equal locations make a hard edge, since f = 1 takes the later colour. For
            // example, t = 0.25 between 0 and 0.5 gives f = 0.5.
            double f = l1 > l0 ? (t - l0) / (l1 - l0) : 1.0;
            const Color& a = colors[i - 1];
            const Color& b = colors[i];
            auto mix = [f](float x, float y) { return static_cast<float>(x + (y - x) * f); };
            return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue),
                    mix(a.alpha, b.alpha)};
        }
    }
    // A t past the last location takes the last colour.
    return colors.back();
}

}  // namespace platform::ui
