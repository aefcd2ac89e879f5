#pragma once
// Pictures to raw bytes and back, for the model inputs and outputs of the capture screens.
//
// rgbaBytes: the picture's bitmap as RGBA (alpha premultiplied last, top row first), at its
// own scale; none for an empty picture.
// imageFromRGBABytes / imageFromGrayBytes: a picture over `width` × `height` pixels of RGBA
// (width × 4 bytes per row, premultiplied alpha last) or grey (width bytes per row, no alpha),
// shown at `scale` pixels per point. None when a size is not positive, when width × 4 (or the
// whole picture's byte count) does not fit, or when there are fewer bytes than the picture
// needs (extra bytes are ignored).
//
// Any thread: no shared state.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/draw/gfx/image.h"

namespace korvane {

std::optional<std::vector<uint8_t>> rgbaBytes(const platform::ui::Image& image);
std::optional<platform::ui::Image> imageFromRGBABytes(const std::vector<uint8_t>& bytes, int width,
                                                      int height, double scale = 1);
std::optional<platform::ui::Image> imageFromGrayBytes(const std::vector<uint8_t>& bytes, int width,
                                                      int height, double scale = 1);

}  // namespace korvane
