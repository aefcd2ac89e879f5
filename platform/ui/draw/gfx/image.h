#pragma once
// Image: a picture as the UI draws it, with a size in points. Three sources:
//   - SVG icons, drawn through librsvg at the pixel size they are shown at (kept sharp at any
//     scale; each pixel size is rasterised once and then blitted);
//   - photos (PNG, JPEG) and decoded bitmaps, with a scale of pixels per point;
//   - plain colour fills (the 1 × 1 point state backgrounds of buttons).
// Copies share the picture. A template image draws as its alpha filled with a tint colour
// (the view's tint, or the colour given with withTintColor). Main-loop objects: images are
// made and drawn on the main loop.
//
//   auto icon = Image::fromFile(resources / "picFlip.svg");  // optional
//   button->setImage(icon->withTintColor(Color::white()));

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/geometry.h"

namespace platform::image {
class Image;
}

namespace platform::ui {

enum class ImageRenderingMode {
    automatic,       // as the image was made (SVG icons from a catalogue: template)
    alwaysOriginal,  // the picture's own colours
    alwaysTemplate,  // alpha only, filled with the tint colour
};

class Image {
  public:
    struct Source;  // the picture behind the image (drawing backend)

    Image() = default;

    // SVG, PNG or JPEG by extension (SVG) or content. None when the file is missing or no image.
    static std::optional<Image> fromFile(const std::filesystem::path& path, double scale = 1);
    static std::optional<Image> fromSVG(const std::vector<uint8_t>& data);
    // A decoded bitmap (premultiplied RGBA or grey) shown at `scale` pixels per point.
    static Image fromBitmap(const platform::image::Image& bitmap, double scale = 1);
    // Pixels the caller keeps in memory, shown without a copy (a movie's pictures, one after
    // the other): rows of 32-bit native-endian 0xAARRGGBB premultiplied pixels (B, G, R, A
    // bytes on a little-endian machine), `stride` bytes apart (a multiple of 4, at least
    // width × 4). The image holds `pixels`, which must not change while it or a copy lives.
    // Opaque pixels (alpha taken as 255) are drawn faster. Empty for a size or stride that
    // does not fit.
    static Image fromPixelMemory(std::shared_ptr<const uint8_t> pixels, int width, int height,
                                 size_t stride, bool opaque, double scale = 1);
    // A rectangle of one colour, `size` points (1 × 1 by default).
    static Image filled(Color color, Size size = {1, 1});

    bool isEmpty() const { return !source_; }
    Size size() const;
    // Pixels per point of a bitmap; 1 for SVG and colour images.
    double scale() const;

    ImageRenderingMode renderingMode() const { return mode_; }
    Image withRenderingMode(ImageRenderingMode mode) const;
    // A template image that draws in `color` (whatever tint the view has).
    Image withTintColor(Color color) const;
    const std::optional<Color>& tintColor() const { return tint_; }
    bool drawsAsTemplate() const;
    // The picture mirrored left to right.
    Image horizontallyFlipped() const;
    bool isFlipped() const { return flipped_; }

    // Renders at `scale` pixels per point to a premultiplied RGBA bitmap (tests, read-back).
    platform::image::Image rasterize(double scale) const;

    const std::shared_ptr<Source>& source() const { return source_; }
    bool operator==(const Image& other) const;

  private:
    std::shared_ptr<Source> source_;
    ImageRenderingMode mode_ = ImageRenderingMode::automatic;
    std::optional<Color> tint_;
    bool flipped_ = false;
};

}  // namespace platform::ui
