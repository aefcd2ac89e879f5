#pragma once
// The library's side of qv7::PixelBuffer: the platform buffer behind a handle, and the
// 4:2:0 → ARGB conversion that both the exported convert() and the colour-movie storage use.

#include <cstdint>
#include <vector>

#include "platform/image/pixel_buffer.h"
#include "qv7/pixel_buffer.h"

namespace qv7 {

struct PixelBuffer::Impl {
    platform::image::PixelBufferPtr buffer;
};

// The platform buffer of a handle; null for "no buffer".
platform::image::PixelBufferPtr platformBuffer(const PixelBuffer& buffer);
PixelBuffer makeHandle(platform::image::PixelBufferPtr buffer);

// An ARGB picture in a block of its own, rows of width × 4 bytes.
struct ARGBImage {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    size_t bytesPerRow() const { return static_cast<size_t>(width) * 4; }
};

// Converts a bi-planar 4:2:0 buffer to ARGB (BT.601; luma bias 16 with 265 as its full
// scale, chroma bias 128 with 240 as its full scale; luma clamped to 16…235 and chroma to
// 16…240 first; alpha 255). None for a buffer of another format or with too small planes.
std::optional<ARGBImage> argbFromYCbCr(const platform::image::PixelBuffer& source);
// The picture turned a quarter turn clockwise.
ARGBImage turnedClockwise(const ARGBImage& image);
// Copies the picture into a 4-byte buffer of the same size; false when the sizes differ.
bool copyInto(const ARGBImage& image, platform::image::PixelBuffer& target);

}  // namespace qv7
