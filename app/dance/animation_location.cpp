/*
 * Resolves a location to its path component, reading the device region from the locale environment
 * variables when the kind is current.
 */
#include "app/dance/animation_location.h"

#include <cctype>
#include <cstdlib>

namespace korvane {

namespace {

bool isRegionCode(const std::string& code) {
    auto all = [&](int (*test)(int)) {
        for (unsigned char c : code) {
            if (!test(c)) return false;
        }
        return true;
    };
    return (code.size() == 2 && all(std::isupper)) || (code.size() == 3 && all(std::isdigit));
}

}  // namespace

std::optional<std::string> currentRegionCode() {
    // Only the first set, non-empty variable is examined. For example, LC_ALL "C" has no
    // underscore and yields no region, even when LANG holds one.
    for (const char* variable : {"LC_ALL", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string locale = value;
        auto underscore = locale.find('_');
        if (underscore == std::string::npos) return std::nullopt;
        auto region =
            locale.substr(underscore + 1, locale.find_first_of(".@", underscore) - underscore - 1);
        if (isRegionCode(region)) return region;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string AnimationLocation::regionValue() const {
    switch (kind_) {
        case Kind::world:
            return "world";
        case Kind::current:
            return currentRegionCode().value_or("world");
        case Kind::custom:
            return name_;
    }
    return "world";
}

}  // namespace korvane
