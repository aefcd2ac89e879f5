#include "app/ui/named_colors.h"

#include <array>
#include <string>
#include <utility>

#include "platform/base/fatal.h"

namespace korvane {

namespace {

constexpr std::array<std::pair<std::string_view, platform::Color>, 2> kPalette = {{
    {"black", {0, 0, 0, 1}},
    {"green", {0, 1, 0, 1}},
}};

const platform::Color* find(std::string_view name) {
    for (const auto& [entry, color] : kPalette) {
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
