#pragma once
// Conversions between pixel buffers, images and byte arrays. Every operation checks its
// arguments (rectangles inside the source, positive sizes, finite fractions, 4-byte formats)
// and answers none instead of touching memory outside a buffer.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/image/image.h"
#include "platform/image/pixel_buffer.h"

namespace korvane {

using platform::image::PixelBuffer;
using platform::image::PixelBufferPtr;
using platform::image::PixelFormat;

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A new BGRA buffer without attributes.
PixelBufferPtr createPixelBuffer(int width, int height);
// The crop rectangle of a 4-byte buffer scaled to the target size; keeps the source's format.
// The result owns a block from the system allocator that is freed when the buffer goes.
PixelBufferPtr resizePixelBuffer(const PixelBufferPtr& source, PixelRect crop, int width,
                                 int height);
PixelBufferPtr resizePixelBuffer(const PixelBufferPtr& source, int width, int height);
PixelBufferPtr cropPixelBuffer(const PixelBufferPtr& source, PixelRect crop);
// The centred square left after cutting `marginFraction` of the width off each side, scaled
// to side × side.
PixelBufferPtr centerCropPixelBuffer(const PixelBufferPtr& source, int side, double marginFraction);
// Quarter turns counter-clockwise, 0 to 3.
PixelBufferPtr rotate90PixelBuffer(const PixelBufferPtr& source, int quarterTurns);
// The number of blocks made by the three operations above that are still held by a buffer.
size_t liveResizedBlockCount();

// An independent copy: same size, format, propagating attachments and pixels; `extra`
// attributes are added to the copy's creation attributes.
PixelBufferPtr deepCopy(const PixelBuffer& source, const platform::image::Attributes& extra);
// The deep copy with the Metal-compatibility attribute set.
PixelBufferPtr deepCopy(const PixelBuffer& source);

// The image drawn upright into a new buffer of the given size: ARGB by default, BGRA, or one
// grey component.
PixelBufferPtr pixelBuffer(const platform::image::Image& image, int width, int height,
                           PixelFormat format = PixelFormat::argb32);
PixelBufferPtr grayPixelBuffer(const platform::image::Image& image, int width, int height);
std::optional<platform::image::Image> imageFromPixelBuffer(const PixelBufferPtr& buffer);
// The image redrawn at `width` × `height` points with `scale` pixels per point.
std::optional<platform::image::Image> resizedImage(const platform::image::Image& image,
                                                   double width, double height, double scale);

std::vector<uint8_t> filledByteArray(uint8_t value, size_t count);
std::vector<int> filledIntArray(int value, size_t count);
// width × height × 4 bytes of RGBA, alpha premultiplied last; zeros for an image without a
// colour space.
std::vector<uint8_t> rgbaBytes(const platform::image::Image& image);
// None when the array holds less than one full image or a size is not positive.
std::optional<platform::image::Image> imageFromRGBABytes(const std::vector<uint8_t>& bytes,
                                                         int width, int height);
std::optional<platform::image::Image> imageFromGrayBytes(const std::vector<uint8_t>& bytes,
                                                         int width, int height);

}  // namespace korvane
