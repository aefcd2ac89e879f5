#pragma once
// The UI kit's palette: colours read by name from the app's colour resources
// (resources/Colors.json, through platform/ui/draw/gfx/assets.h). A name the resources lack stops
// the process with "Missing named colour: <name>" (a missing colour is a broken build, not a
// state the app can recover from). Any thread.

#include <string_view>

#include "platform/base/geometry.h"

namespace korvane {

// "primary", "secondary", "black", "green", "hole", "blue", "yellow", "gray".
platform::Color namedColor(std::string_view name);
// The same without stopping: false when the palette has no such colour.
bool hasNamedColor(std::string_view name);

}  // namespace korvane
