#pragma once
// Shape operations on model tensors and their conversion into images.

#include <array>
#include <optional>
#include <vector>

#include "platform/base/result.h"
#include "platform/image/image.h"
#include "platform/vision/ml/multi_array.h"

namespace korvane {

using platform::vision::MultiArray;
using platform::vision::MultiArrayDataType;

// A view of the same storage with the new shape and row-major strides; the storage lives as
// long as either array. Fails when the element counts differ.
platform::Result<MultiArray> reshapedView(const MultiArray& array,
                                          const std::vector<int64_t>& shape);
// A new array with shape[i] = source shape[order[i]] holding the transposed elements. Fails for
// a non-double array or an order that is not a permutation of the axes.
platform::Result<MultiArray> transposedCopy(const MultiArray& array, const std::vector<int>& order);

// Bytes of an image made from a tensor: rows of width × bytesPerPixel, top row first.
struct ImageBytes {
    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
};

// Scales (value − min) × 255 ÷ (max − min) into bytes, clamped to 0-255. Axes are
// (channel, height, width); by default (−, 0, 1) for two dimensions and (0, 1, 2) otherwise.
// No channel: 3 or 4 channels give RGBA (opaque for 3), 1 gives grey. A given channel gives
// grey. Refuses (none, with a log line): fewer than 2 dimensions, axes out of range, an
// unusable channel count, max not above min, limits that do not fit the element type, and a
// NaN element.
std::optional<ImageBytes> multiArrayImageBytes(
    const MultiArray& array, double min, double max, std::optional<int> channel = std::nullopt,
    std::optional<std::array<int, 3>> axes = std::nullopt);
std::optional<platform::image::Image> multiArrayImage(
    const MultiArray& array, double min, double max, std::optional<int> channel = std::nullopt,
    std::optional<std::array<int, 3>> axes = std::nullopt);

}  // namespace korvane
