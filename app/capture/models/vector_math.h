#pragma once
// Vector math over float and double arrays for reading model outputs. Counts that do not fit
// in 32 bits and empty inputs are refused instead of stopping the process.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace korvane {

// (index, value) of the largest element, the lowest index among equals; none when empty.
// A NaN never wins.
std::optional<std::pair<size_t, float>> argmax(std::span<const float> values);
std::optional<std::pair<size_t, double>> argmax(std::span<const double> values);
// The same over `count` elements `stride` apart.
std::optional<std::pair<size_t, float>> argmax(const float* data, size_t count, size_t stride);
std::optional<std::pair<size_t, double>> argmax(const double* data, size_t count, size_t stride);

template <class T>
T clamp(const T& value, const T& lower, const T& upper) {
    if (value < lower) return lower;
    if (value > upper) return upper;
    return value;
}

inline float sigmoid(float x) {
    return 1.0f / (std::exp(-x) + 1.0f);
}
inline double sigmoid(double x) {
    return 1.0 / (std::exp(-x) + 1.0);
}

// In place over n elements; false (and untouched) when n does not fit in 32 bits.
bool sigmoidInPlace(float* values, size_t count);
bool sigmoidInPlace(double* values, size_t count);

// e^(x - max) / Σ e^(x - max); none for an empty input or one longer than 32 bits can count.
std::optional<std::vector<float>> softmax(std::span<const float> values);

}  // namespace korvane
