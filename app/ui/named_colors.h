#pragma once
// The UI kit's palette: colours read by name. Every name the app uses is in the table; a
// name that is not stops the process (a missing colour is a broken build, not a state the
// app can recover from).

#include <string_view>

#include "platform/base/geometry.h"

namespace korvane {

// "primary", "secondary", "black", "green", "hole", "blue", "yellow", "gray".
platform::Color namedColor(std::string_view name);
// The same without stopping: false when the palette has no such colour.
bool hasNamedColor(std::string_view name);

}  // namespace korvane
