#pragma once
// The UI kit's palette: colours read by name. Every name the app uses is in the table; a
// name that is not stops the process (a missing colour is a broken build, not a state the
// app can recover from).

#include <string_view>

namespace korvane {

struct NamedColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;

    constexpr NamedColor withAlpha(float newAlpha) const { return {red, green, blue, newAlpha}; }
    bool operator==(const NamedColor&) const = default;
};

// "primary", "secondary", "black", "green", "hole", "blue", "yellow", "gray".
NamedColor namedColor(std::string_view name);
// The same without stopping: false when the palette has no such colour.
bool hasNamedColor(std::string_view name);

}  // namespace korvane
