#pragma once
// Gradient: colour stops of a linear gradient. Locations run 0...1 along the axis; without
// locations the stops are spread evenly. Plain value.

#include <vector>

#include "platform/base/geometry.h"

namespace platform::ui {

struct Gradient {
    std::vector<Color> colors;
    std::vector<double> locations;  // empty, or one per colour

    // The colour at `t` (0...1) along the axis, interpolated between the neighbouring stops
    // in straight (not premultiplied) components.
    Color colorAt(double t) const;
};

}  // namespace platform::ui
