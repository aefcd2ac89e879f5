#pragma once
// Depth maps between half and single floats.

#include <cstddef>
#include <cstdint>

#include "platform/image/pixel_buffer.h"

namespace platform::capture {

// A new buffer of `format` (depthFloat16 or depthFloat32) with the same depth; null otherwise.
image::PixelBufferPtr convertDepth(const image::PixelBuffer& depth, image::PixelFormat format);

// `count` single floats written as half floats (IEEE binary16) to `halves`: rounded to the
// nearest, infinity beyond the half range, NaN kept as NaN. The one float-to-half conversion
// of the capture code (sources filling a depthFloat16 map row by row use it too).
void halfFloatsFromFloats(const float* values, uint16_t* halves, size_t count);

}  // namespace platform::capture
