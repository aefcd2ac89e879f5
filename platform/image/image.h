#pragma once
// Image: a decoded, immutable bitmap (the app's photos, thumbnails and model inputs).
// Pixels are tightly packed, top row first: RGBA with alpha premultiplied last, or one byte of
// grey. Copies share the pixels. An image may lack a colour space (a mask).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace platform::image {

enum class ColorSpace { none, deviceRGB, deviceGray };

class Image {
  public:
    enum class Layout { rgba8, gray8 };

    Image() = default;
    // None when the byte count does not match width × height × bytes per pixel.
    static std::optional<Image> fromPixels(Layout layout, int width, int height,
                                           std::vector<uint8_t> pixels, ColorSpace colorSpace);
    // PNG or JPEG (see codecs.h); none when the data is neither or is damaged.
    static std::optional<Image> decode(const std::vector<uint8_t>& encoded);
    static std::optional<Image> load(const std::filesystem::path& path);

    std::optional<std::vector<uint8_t>> encodePNG() const;
    std::optional<std::vector<uint8_t>> encodeJPEG(int quality = 90) const;

    bool empty() const { return !pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    Layout layout() const { return layout_; }
    ColorSpace colorSpace() const { return colorSpace_; }
    size_t bytesPerPixel() const { return layout_ == Layout::rgba8 ? 4 : 1; }
    size_t bytesPerRow() const { return bytesPerPixel() * static_cast<size_t>(width_); }
    const std::vector<uint8_t>& pixels() const;
    // Points per pixel, as shown on screen; 1 unless set.
    double scale() const { return scale_; }
    Image withScale(double scale) const;

  private:
    int width_ = 0;
    int height_ = 0;
    Layout layout_ = Layout::rgba8;
    ColorSpace colorSpace_ = ColorSpace::deviceRGB;
    double scale_ = 1.0;
    std::shared_ptr<const std::vector<uint8_t>> pixels_;
};

}  // namespace platform::image
