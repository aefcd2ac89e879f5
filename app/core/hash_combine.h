#pragma once
// Feeds one more hash value into a running hash (the order of the values matters).

#include <cstddef>

namespace korvane {

inline size_t hashCombine(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace korvane
