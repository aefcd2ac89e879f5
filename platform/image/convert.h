#pragma once
// Conversions between pixel buffers, images and raw 4-byte pixel blocks, backed by OpenCV.
// Every function checks its arguments and answers none / false instead of reading or writing
// outside a buffer.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/image/image.h"
#include "platform/image/pixel_buffer.h"

namespace platform::image {

// The 4-byte region functions read a PixelView top row first and write a MutablePixelView;
// each channel is treated alike, so any 4-byte layout works and the views' format is not read.

// Scales a region of 4-byte pixels into another (area averaging when shrinking, bilinear when
// growing).
bool scale4ByteRegion(const PixelView& source, const MutablePixelView& target);
// Rotates by quarter turns counter-clockwise (0-3); the target has the rotated size.
bool rotate4ByteRegion(const PixelView& source, const MutablePixelView& target, int quarterTurns);
// Mirrors 4-byte pixels left to right in place.
void mirror4ByteRegion(const MutablePixelView& region);

// The picture of a BGRA, ARGB, RGBA (RGBA image) or one-component (grey image) buffer; none for
// other formats.
std::optional<Image> imageFromPixelBuffer(const PixelBuffer& buffer);
// Draws the image upright, scaled to fill the buffer. Targets: BGRA, RGBA, ARGB (alpha byte
// skipped, written opaque) and one-component grey.
bool drawImage(const Image& image, PixelBuffer& target);

}  // namespace platform::image
