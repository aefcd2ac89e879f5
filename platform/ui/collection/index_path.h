#pragma once
// IndexPath: an item's place in a collection view, its section and its position in that
// section. Plain value, ordered by section, then item.

#include <compare>
#include <cstddef>
#include <functional>

namespace platform::ui {

struct IndexPath {
    int section = 0;
    int item = 0;

    auto operator<=>(const IndexPath&) const = default;
    bool operator==(const IndexPath&) const = default;
};

}  // namespace platform::ui

template <>
struct std::hash<platform::ui::IndexPath> {
    size_t operator()(const platform::ui::IndexPath& p) const noexcept {
        return std::hash<long long>()((static_cast<long long>(p.section) << 32) ^
                                      static_cast<unsigned>(p.item));
    }
};
