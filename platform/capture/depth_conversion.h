#pragma once
// Depth maps between half and single floats.

#include "platform/image/pixel_buffer.h"

namespace platform::capture {

// A new buffer of `format` (depthFloat16 or depthFloat32) with the same depth; null otherwise.
image::PixelBufferPtr convertDepth(const image::PixelBuffer& depth, image::PixelFormat format);

}  // namespace platform::capture
