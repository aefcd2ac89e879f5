#pragma once
// Camera payloads to BGRA pixel buffers.

#include <cstddef>
#include <cstdint>

#include "platform/image/pixel_buffer.h"

namespace platform::capture {

// Packed 4:2:2 YUYV (two pixels in four bytes); null when the data is shorter than the frame.
image::PixelBufferPtr bgraFromYUYV(const uint8_t* data, size_t size, int width, int height,
                                   size_t bytesPerLine);
// One Motion-JPEG frame; null when it does not decode.
image::PixelBufferPtr bgraFromMJPEG(const uint8_t* data, size_t size);

}  // namespace platform::capture
