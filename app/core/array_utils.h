#pragma once
// Small generic array helpers.

#include <algorithm>
#include <cassert>
#include <numeric>
#include <utility>
#include <vector>

namespace korvane {

// Index and value of the largest element; the first one wins a tie. Not for empty arrays.
template <class T>
std::pair<size_t, T> indexOfMax(const std::vector<T>& values) {
    assert(!values.empty());
    size_t best = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        if (values[best] < values[i]) best = i;
    }
    return {best, values[best]};
}

// The indices 0..count-1 ordered so that `ordered` holds between neighbours' elements.
template <class T, class Compare>
std::vector<size_t> sortedIndices(const std::vector<T>& values, Compare ordered) {
    std::vector<size_t> indices(values.size());
    std::iota(indices.begin(), indices.end(), size_t{0});
    std::stable_sort(indices.begin(), indices.end(),
                     [&](size_t a, size_t b) { return ordered(values[a], values[b]); });
    return indices;
}

// The elements at the given indices (each in range), in the order of the list.
template <class T>
std::vector<T> elementsAtIndices(const std::vector<T>& values, const std::vector<size_t>& indices) {
    std::vector<T> result;
    result.reserve(indices.size());
    for (size_t index : indices) result.push_back(values.at(index));
    return result;
}

}  // namespace korvane
