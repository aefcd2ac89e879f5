#pragma once

// Converts 8-bit RGB pictures (four bytes a pixel, full range, the fourth byte ignored) into
// YUV 4:2:0 planes, BT.709, limited range: what the video encoder takes from the renderer.
//
// Contract: a luma sample is the pixel's BT.709 luma scaled to 16...235; a chroma sample is
// taken from the average of the 2 x 2 pixels it covers (the last column or row repeated where
// the size is odd), scaled to 16...240. Each result is rounded to nearest. Against FFmpeg's
// scaler: luma within 1; chroma within 1 where colours change smoothly, further apart at
// single-pixel detail, which the scaler filters over more pixels.
//
// Threads: any; the function holds no state. Failures: none, the caller checks the sizes.
// Usage:
//   convertRgbToYuv420(pixels, stride, RgbOrder::rgba, width, height, planes, strides);
#include <cstdint>

namespace platform::media::detail {

enum class RgbOrder { rgba, bgra };

void convertRgbToYuv420(const std::uint8_t* pixels, int stride, RgbOrder order, int width,
                        int height, std::uint8_t* const planes[3], const int strides[3]);

}  // namespace platform::media::detail
