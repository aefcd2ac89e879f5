/*
 * Reshapes and transposes model tensors and renders them as 8-bit images. reshapedView checks that
 * the new shape holds the same number of elements and returns a row-major view over the same
 * storage. transposedCopy copies double elements into a fresh array with permuted axes.
 * multiArrayImageBytes dispatches on element type to the convert template, which chooses the
 * channel, row and column axes, scales each element between min and max into a byte and lays out
 * grey or RGBA rows. multiArrayImage wraps those bytes in a platform image.
 */
#include "app/capture/models/multi_array_utils.h"

#include <cmath>
#include <limits>
#include <string>

#include "app/core/logger.h"

namespace korvane {

namespace vision = platform::vision;

platform::Result<MultiArray> reshapedView(const MultiArray& array,
                                          const std::vector<int64_t>& shape) {
    int64_t count = 1;
    for (int64_t dimension : shape) {
        // Every dimension must be at least 1. The product is checked before each multiplication:
        // count > max / dimension means count × dimension would overflow int64. An empty shape
        // leaves count at 1.
        if (dimension < 1 || count > std::numeric_limits<int64_t>::max() / dimension) {
            return platform::fail("unusable shape " + MultiArray::shapeText(shape));
        }
        count *= dimension;
    }
    // Example: a 2×3×4 array holds 24 elements, so it reshapes to 6×4 but not to 5×5.
    if (count != array.count()) {
        return platform::fail("cannot reshape " + MultiArray::shapeText(array.shape()) + " to " +
                              MultiArray::shapeText(shape));
    }
    return array.view(shape, MultiArray::rowMajorStrides(shape));
}

platform::Result<MultiArray> transposedCopy(const MultiArray& array,
                                            const std::vector<int>& order) {
    if (array.dataType() != MultiArrayDataType::float64)
        return platform::fail("only double arrays transpose");
    const size_t n = array.shape().size();
    std::vector<bool> seen(n, false);
    // The size is checked first so that each axis can index `seen`. A repeated axis is caught by
    // `seen`, and an axis outside 0..n−1 by the range test.
    if (order.size() != n) return platform::fail("the axis order needs one entry per dimension");
    for (int axis : order) {
        if (axis < 0 || static_cast<size_t>(axis) >= n || seen[axis]) {
            return platform::fail("the axis order is not a permutation of the axes");
        }
        seen[axis] = true;
    }
    std::vector<int64_t> shape(n);
    // Example: source shape {2, 3, 4} with order {2, 0, 1} gives destination shape {4, 2, 3}.
    for (size_t i = 0; i < n; ++i) shape[i] = array.shape()[order[i]];
    auto result = MultiArray::make(shape, MultiArrayDataType::float64);
    if (!result) return result;
    const auto& destinationStrides = result->strides();
    // The source is read as contiguous row-major data, as the counter walks it.
    const double* source = array.dataAs<double>();
    double* destination = result->dataAs<double>();
    std::vector<int64_t> counter(n, 0);
    // `counter` holds the source index of element i and advances like an odometer with the last
    // axis fastest, which is row-major order.
    for (int64_t i = 0; i < array.count(); ++i) {
        int64_t offset = 0;
        // Destination axis j is source axis order[j], so its index is counter[order[j]].
        for (size_t j = 0; j < n; ++j) offset += counter[order[j]] * destinationStrides[j];
        destination[offset] = source[i];
        // Increments the last axis and carries into earlier axes on wrap. Example: in shape {2,
        // 3}, counter {0, 2} becomes {1, 0}.
        for (size_t axis = n; axis-- > 0;) {
            if (++counter[axis] < array.shape()[axis]) break;
            counter[axis] = 0;
        }
    }
    return result;
}

namespace {

std::string axesText(const std::array<int, 3>& axes) {
    return "(" + std::to_string(axes[0]) + ", " + std::to_string(axes[1]) + ", " +
           std::to_string(axes[2]) + ")";
}

// One element scaled into a byte in the element type's arithmetic; none for a NaN.
template <class T>
std::optional<uint8_t> scaledByte(T value, T min, T max) {
    if constexpr (std::is_same_v<T, int32_t>) {
        // In 64 bits: the 32-bit products of large values would overflow.
        const int64_t scaled =
            (static_cast<int64_t>(value) - min) * 255 / (static_cast<int64_t>(max) - min);
        // Integer division truncates. Example: min 0, max 1000, value 3 gives 765 / 1000 = 0.
        // Values outside min..max clamp to 0 or 255.
        return static_cast<uint8_t>(std::clamp<int64_t>(scaled, 0, 255));
    } else {
        // Example: min 0, max 1, value 0.5 gives 127.5, and the cast truncates it to 127. A NaN
        // element makes `scaled` NaN and is refused.
        const T scaled = (value - min) * T(255) / (max - min);
        if (std::isnan(scaled)) return std::nullopt;
        return static_cast<uint8_t>(std::clamp<T>(scaled, T(0), T(255)));
    }
}

template <class T>
std::optional<ImageBytes> convert(const MultiArray& array, T min, T max, std::optional<int> channel,
                                  std::optional<std::array<int, 3>> givenAxes) {
    const auto& shape = array.shape();
    const int n = static_cast<int>(shape.size());
    if (n < 2) {
        KLOG_ERROR("Cannot convert MLMultiArray of shape " + MultiArray::shapeText(shape) +
                   " to image");
        return std::nullopt;
    }
    // With the default for two dimensions, −1 means there is no channel axis, rows are axis 0 and
    // columns axis 1. When there are more than three dimensions, axes past the third stay at index
    // 0.
    std::array<int, 3> axes =
        givenAxes.value_or(n == 2 ? std::array<int, 3>{-1, 0, 1} : std::array<int, 3>{0, 1, 2});
    // Only given axes are range-checked, because the default −1 would fail the check. A given
    // triple therefore must name an in-range channel axis even for 2-D arrays.
    if (givenAxes) {
        for (int axis : axes) {
            if (axis < 0 || axis >= n) {
                KLOG_ERROR("Invalid axes " + axesText(axes) + " for shape " +
                           MultiArray::shapeText(shape));
                return std::nullopt;
            }
        }
    }
    // Written as !(max > min) so that NaN limits, which compare false, are refused as well.
    if (!(max > min)) {
        KLOG_ERROR("Cannot convert MLMultiArray to image: max must be greater than min");
        return std::nullopt;
    }
    ImageBytes out;
    out.height = static_cast<int>(shape[axes[1]]);
    out.width = static_cast<int>(shape[axes[2]]);
    // Strides count elements, not bytes, since they index the typed `data` pointer.
    const int64_t rowStep = array.strides()[axes[1]], columnStep = array.strides()[axes[2]];
    int channels = 1, channelOffset = 0;
    int64_t channelStep = 0;
    out.bytesPerPixel = 1;
    // The channel axis is read unless the array is 2-D with default axes; that case stays
    // single-channel grey.
    if (n != 2 || givenAxes) {
        if (axes[0] >= 0) {
            const int64_t depth = shape[axes[0]];
            channelStep = array.strides()[axes[0]];
            if (!channel) {
                // Example: depth 3 gives three channels written into 4-byte pixels. The fourth
                // byte keeps its prefilled 255, which makes the alpha opaque.
                if (depth == 3 || depth == 4) {
                    channels = static_cast<int>(depth);
                    out.bytesPerPixel = 4;
                } else if (depth != 1) {
                    KLOG_ERROR("Expected channel dimension to have 1, 3, or 4 channels, got " +
                               std::to_string(depth));
                    return std::nullopt;
                }
            } else if (*channel >= 0 && *channel < depth) {
                channelOffset = *channel;
            } else {
                KLOG_ERROR("Channel must be -1, or between 0 and " + std::to_string(depth - 1));
                return std::nullopt;
            }
        }
    }
    // Prefilled with 255 so that the alpha bytes, which are never written for 3-channel data, stay
    // opaque.
    out.bytes.assign(static_cast<size_t>(out.width) * out.height * out.bytesPerPixel, 255);
    const T* data = array.dataAs<T>();
    for (int k = 0; k < channels; ++k) {
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                const T value =
                    data[(channelOffset + k) * channelStep + y * rowStep + x * columnStep];
                auto byte = scaledByte<T>(value, min, max);
                if (!byte) {
                    KLOG_ERROR("Cannot convert MLMultiArray to image: it holds a non-number");
                    return std::nullopt;
                }
                // Interleaved layout: pixel (x, y) starts at (y × width + x) × bytesPerPixel, and
                // channel k sits k bytes further on.
                out.bytes[(static_cast<size_t>(y) * out.width + x) * out.bytesPerPixel + k] = *byte;
            }
        }
    }
    return out;
}

bool fitsInt32(double value) {
    // Rejects NaN, infinities and values outside int32 before they are cast, since such a cast has
    // no defined result.
    return std::isfinite(value) && value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

std::optional<ImageBytes> multiArrayImageBytes(const MultiArray& array, double min, double max,
                                               std::optional<int> channel,
                                               std::optional<std::array<int, 3>> axes) {
    switch (array.dataType()) {
        case MultiArrayDataType::float32:
            // The double limits are narrowed to float to match the element arithmetic.
            return convert<float>(array, static_cast<float>(min), static_cast<float>(max), channel,
                                  axes);
        case MultiArrayDataType::float64:
            return convert<double>(array, min, max, channel, axes);
        case MultiArrayDataType::int32:
            if (!fitsInt32(min) || !fitsInt32(max)) {
                KLOG_ERROR("Cannot convert MLMultiArray to image: limits outside the 32-bit range");
                return std::nullopt;
            }
            // Fractional limits truncate toward zero here.
            return convert<int32_t>(array, static_cast<int32_t>(min), static_cast<int32_t>(max),
                                    channel, axes);
    }
    // Reached only for data types the switch does not list.
    KLOG_ERROR("Unsupported data type " + std::to_string(static_cast<int>(array.dataType())));
    return std::nullopt;
}

std::optional<platform::image::Image> multiArrayImage(const MultiArray& array, double min,
                                                      double max, std::optional<int> channel,
                                                      std::optional<std::array<int, 3>> axes) {
    auto converted = multiArrayImageBytes(array, min, max, channel, axes);
    if (!converted) return std::nullopt;
    // One byte per pixel becomes gray8 in a grey colour space; four bytes become rgba8 in RGB.
    const bool grey = converted->bytesPerPixel == 1;
    return platform::image::Image::fromPixels(
        grey ? platform::image::Image::Layout::gray8 : platform::image::Image::Layout::rgba8,
        converted->width, converted->height, std::move(converted->bytes),
        grey ? platform::image::ColorSpace::deviceGray : platform::image::ColorSpace::deviceRGB);
}

}  // namespace korvane
