/*
 * Resolves each palette entry once into a function-local static and returns a reference to it for
 * the rest of the process. Eight entries go through the named-colour lookup, opaque black is built
 * from fixed components, and white is the platform's.
 */
#include "app/core/palette.h"

#include "app/core/named_colors.h"

namespace korvane {

namespace {

// A name the colour resources lack stops the process here, at the first call of that palette
// function.
platform::Color fromNamed(std::string_view name) {
    return namedColor(name);
}

}  // namespace

// Function-local statics: made once on first use, thread-safe by the language.
const platform::Color& Palette::primary() {
    static const platform::Color color = fromNamed("primary");
    return color;
}
const platform::Color& Palette::secondary() {
    static const platform::Color color = fromNamed("secondary");
    return color;
}
const platform::Color& Palette::black() {
    static const platform::Color color = fromNamed("black");
    return color;
}
const platform::Color& Palette::green() {
    static const platform::Color color = fromNamed("green");
    return color;
}
const platform::Color& Palette::hole() {
    static const platform::Color color = fromNamed("hole");
    return color;
}
const platform::Color& Palette::blue() {
    static const platform::Color color = fromNamed("blue");
    return color;
}
const platform::Color& Palette::yellow() {
    static const platform::Color color = fromNamed("yellow");
    return color;
}
const platform::Color& Palette::gray() {
    static const platform::Color color = fromNamed("gray");
    return color;
}
const platform::Color& Palette::opaqueBlack() {
    // Built from its components rather than looked up, so it needs no resource entry.
    static const platform::Color color{0, 0, 0, 1};
    return color;
}
const platform::Color& Palette::white() {
    // Taken from the platform rather than the resources, so it needs no named colour either.
    static const platform::Color color = platform::Color::white();
    return color;
}

}  // namespace korvane
