/*
 * Looks colours up by name in a fixed eight-entry table. find scans the table in order and returns
 * a pointer into it, or null on a miss. namedColor stops the process on a miss, with the name in
 * the message, while hasNamedColor only reports whether the name exists.
 */
#include "app/ui/named_colors.h"

#include <array>
#include <string>
#include <utility>

#include "platform/base/fatal.h"

namespace korvane {

namespace {

// The app's colour assets (sRGB components).
constexpr std::array<std::pair<std::string_view, platform::Color>, 8> kPalette = {{
    {"primary", {0.482f, 0.380f, 1.000f, 1}},    // #7B61FF
    {"secondary", {0.173f, 0.173f, 0.180f, 1}},  // #2C2C2E
    {"black", {0, 0, 0, 1}},
    {"green", {0, 1, 0, 1}},
    {"hole", {0.110f, 0.110f, 0.118f, 1}},    // #1C1C1E
    {"blue", {0.039f, 0.518f, 1.000f, 1}},    // #0A84FF
    {"yellow", {1.000f, 0.839f, 0.039f, 1}},  // #FFD60A
    {"gray", {0.227f, 0.227f, 0.235f, 1}},    // #3A3A3C
}};

const platform::Color* find(std::string_view name) {
    for (const auto& [entry, color] : kPalette) {
        // The match is exact and case-sensitive, and the first equal entry wins.
        if (entry == name) return &color;
    }
    return nullptr;
}

}  // namespace

platform::Color namedColor(std::string_view name) {
    if (const platform::Color* color = find(name)) return *color;
    platform::fatal("Missing named colour: " + std::string(name));
}

bool hasNamedColor(std::string_view name) {
    return find(name) != nullptr;
}

}  // namespace korvane
