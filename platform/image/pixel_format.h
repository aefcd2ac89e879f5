#pragma once
// The layouts of pixels in memory that pixel buffers, the camera, the models and the movie
// layer agree on. A small header of its own so value types can name a format without the
// buffer.

#include <cstddef>

namespace platform::image {

enum class PixelFormat {
    bgra32,            // 4 bytes: blue, green, red, alpha
    argb32,            // 4 bytes: alpha, red, green, blue
    rgba32,            // 4 bytes: red, green, blue, alpha
    oneComponent8,     // 1 byte of grey
    depthFloat16,      // 2 bytes: half-float depth in metres
    depthFloat32,      // 4 bytes: float depth in metres
    yCbCr420BiPlanar,  // plane 0: luma, 1 byte; plane 1: interleaved Cb Cr at half size
};

// Bytes of one pixel of a packed format; 0 for a planar format.
size_t bytesPerPixel(PixelFormat format);
const char* pixelFormatName(PixelFormat format);

}  // namespace platform::image
