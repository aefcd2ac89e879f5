/*
 * Converts between pictures and raw pixel bytes. byteCount sizes a buffer with overflow checks,
 * and fromBytes checks the input against that size and wraps exactly that many bytes as a bitmap
 * at the given scale. rgbaBytes goes the other way by rasterizing at the picture's own scale.
 */
#include "app/ui/image_bytes.h"

#include <limits>

#include "platform/image/image.h"

namespace korvane {

namespace {

// width × height × bytesPerPixel, or none when a size is not positive or the count overflows.
std::optional<size_t> byteCount(int width, int height, size_t bytesPerPixel) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // Capping width × bytes-per-pixel at the int maximum keeps the row size in range, and the
    // height check then guards the full product. For example, 1000 × 500 RGBA gives a 4000-byte
    // row and 2,000,000 bytes.
    if (static_cast<size_t>(width) >
        static_cast<size_t>(std::numeric_limits<int>::max()) / bytesPerPixel)
        return std::nullopt;
    size_t row = static_cast<size_t>(width) * bytesPerPixel;
    if (static_cast<size_t>(height) > std::numeric_limits<size_t>::max() / row) return std::nullopt;
    return row * static_cast<size_t>(height);
}

std::optional<platform::ui::Image> fromBytes(const std::vector<uint8_t>& bytes, int width,
                                             int height, double scale,
                                             platform::image::Image::Layout layout) {
    bool rgba = layout == platform::image::Image::Layout::rgba8;
    auto count = byteCount(width, height, rgba ? 4 : 1);
    // The negated comparison also rejects a NaN scale, because NaN fails every comparison.
    if (!count || bytes.size() < *count || !(scale > 0)) return std::nullopt;
    // Only the first count bytes are copied, so any extra trailing bytes are dropped.
    auto bitmap = platform::image::Image::fromPixels(
        layout, width, height, std::vector<uint8_t>(bytes.begin(), bytes.begin() + *count),
        rgba ? platform::image::ColorSpace::deviceRGB : platform::image::ColorSpace::deviceGray);
    if (!bitmap) return std::nullopt;
    return platform::ui::Image::fromBitmap(*bitmap, scale);
}

}  // namespace

std::optional<std::vector<uint8_t>> rgbaBytes(const platform::ui::Image& image) {
    if (image.isEmpty()) return std::nullopt;
    auto bitmap = image.rasterize(image.scale());
    if (bitmap.empty()) return std::nullopt;
    return bitmap.pixels();
}

std::optional<platform::ui::Image> imageFromRGBABytes(const std::vector<uint8_t>& bytes, int width,
                                                      int height, double scale) {
    return fromBytes(bytes, width, height, scale, platform::image::Image::Layout::rgba8);
}

std::optional<platform::ui::Image> imageFromGrayBytes(const std::vector<uint8_t>& bytes, int width,
                                                      int height, double scale) {
    return fromBytes(bytes, width, height, scale, platform::image::Image::Layout::gray8);
}

}  // namespace korvane
