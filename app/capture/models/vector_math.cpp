/*
 * Implements argmax, in-place sigmoid and softmax over float and double data. Each public argmax
 * and sigmoid overload forwards to one of two templates. The templates refuse null pointers and
 * counts above the int32 maximum, and argmax also refuses empty data and a zero stride, returning
 * none or false instead of reading.
 */
#include "app/capture/models/vector_math.h"

#include <limits>
#include <numeric>

namespace korvane {

namespace {

constexpr size_t kMaxCount = std::numeric_limits<int32_t>::max();

template <class T>
std::optional<std::pair<size_t, T>> strideArgmax(const T* data, size_t count, size_t stride) {
    // Elements are read at i × stride, so the caller must provide `count` elements spaced that far
    // apart.
    if (!data || count == 0 || stride == 0 || count > kMaxCount) return std::nullopt;
    std::optional<std::pair<size_t, T>> best;
    for (size_t i = 0; i < count; ++i) {
        const T value = data[i * stride];
        // NaN elements are skipped, so an all-NaN input gives none.
        if (std::isnan(value)) continue;
        // The strict comparison keeps the first index among equal values.
        if (!best || value > best->second) best = std::make_pair(i, value);
    }
    return best;
}

template <class T>
bool sigmoidAll(T* values, size_t count) {
    // A null pointer with count 0 is accepted; nothing is transformed and the call reports true.
    if (count > kMaxCount || (!values && count)) return false;
    std::transform(values, values + count, values, [](T x) { return sigmoid(x); });
    return true;
}

}  // namespace

std::optional<std::pair<size_t, float>> argmax(std::span<const float> values) {
    return strideArgmax(values.data(), values.size(), 1);
}
std::optional<std::pair<size_t, double>> argmax(std::span<const double> values) {
    return strideArgmax(values.data(), values.size(), 1);
}
std::optional<std::pair<size_t, float>> argmax(const float* data, size_t count, size_t stride) {
    return strideArgmax(data, count, stride);
}
std::optional<std::pair<size_t, double>> argmax(const double* data, size_t count, size_t stride) {
    return strideArgmax(data, count, stride);
}

bool sigmoidInPlace(float* values, size_t count) {
    return sigmoidAll(values, count);
}
bool sigmoidInPlace(double* values, size_t count) {
    return sigmoidAll(values, count);
}

std::optional<std::vector<float>> softmax(std::span<const float> values) {
    if (values.empty() || values.size() > kMaxCount) return std::nullopt;
    // Subtracting the maximum keeps every exponent at or below 0, so exp cannot overflow, and the
    // largest term is e^0 = 1. Example: {1, 2, 3} gives exp {−2, −1, 0} ≈ {0.135, 0.368, 1}, sum
    // 1.503, result ≈ {0.090, 0.245, 0.665}.
    const float maximum = *std::max_element(values.begin(), values.end());
    std::vector<float> result(values.size());
    std::transform(values.begin(), values.end(), result.begin(),
                   [&](float x) { return std::exp(x - maximum); });
    const float sum = std::accumulate(result.begin(), result.end(), 0.0f);
    std::transform(result.begin(), result.end(), result.begin(), [&](float x) { return x / sum; });
    return result;
}

}  // namespace korvane
