#include "app/core/named_colors.h"

#include <string>

#include "platform/ui/draw/gfx/assets.h"

namespace korvane {

// One source of truth: the colour catalogue of the app's resources (resources/Colors.json),
// which stops the process on a name it lacks.
platform::Color namedColor(std::string_view name) {
    return platform::ui::namedColor(std::string(name));
}

bool hasNamedColor(std::string_view name) {
    return platform::ui::colorCatalog().find(std::string(name)).has_value();
}

}  // namespace korvane
