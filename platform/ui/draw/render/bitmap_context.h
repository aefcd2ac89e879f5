#pragma once
// BitmapContext: an offscreen picture to draw into, `size` points at `scale` pixels per
// point, transparent at first. For headless renders, PNG output and images drawn once (the
// one-pixel colour images of buttons).
//
//   BitmapContext bitmap({390, 844}, 2);
//   renderView(*root, bitmap.context());
//   bitmap.writePNG(path);

#include <filesystem>
#include <memory>

#include "platform/base/geometry.h"
#include "platform/base/result.h"
#include "platform/ui/draw/render/graphics_context.h"

namespace platform::image {
class Image;
}

namespace platform::ui {

class Image;

class BitmapContext {
  public:
    BitmapContext(Size size, double scale = 2);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    GraphicsContext& context();
    Size size() const { return size_; }
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;

    void clear(Color color = Color::clear());
    // RGBA, premultiplied, top row first.
    platform::image::Image bitmap() const;
    // The picture as a UI image of `size` points.
    Image image() const;
    // Straight (not premultiplied) colour of one pixel; clear outside the picture.
    Color pixel(int x, int y) const;
    Status writePNG(const std::filesystem::path& path) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Size size_;
    double scale_;
};

}  // namespace platform::ui
