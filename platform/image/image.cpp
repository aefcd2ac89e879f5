/*
 * Builds Images from raw pixels, encoded bytes or a file, and encodes them back to PNG or JPEG. On
 * the way in, the codecs' straight alpha is premultiplied, and on the way out it is turned
 * straight again. Pixels are held through a shared pointer to a const vector, which pixels()
 * reads.
 */
#include "platform/image/image.h"

#include <fstream>
#include <iterator>

#include "platform/image/codecs.h"

namespace platform::image {

namespace {

const std::vector<uint8_t>& emptyPixels() {
    // Lets pixels() return a reference even when an image has no pixel storage.
    static const std::vector<uint8_t> none;
    return none;
}

std::optional<Image> fromPicture(Picture picture) {
    if (picture.channels == 1) {
        return Image::fromPixels(Image::Layout::gray8, picture.width, picture.height,
                                 std::move(picture.pixels), ColorSpace::deviceGray);
    }
    // Only 1- and 4-channel pictures are accepted; decodePicture's default asStored yields nothing
    // else.
    if (picture.channels != 4) return std::nullopt;
    // Stored alpha is straight; images keep it premultiplied (rounded to nearest).
    for (size_t i = 0; i < picture.pixels.size(); i += 4) {
        const unsigned alpha = picture.pixels[i + 3];
        if (alpha == 255) continue;
        for (size_t c = 0; c < 3; ++c)
            picture.pixels[i + c] = uint8_t((picture.pixels[i + c] * alpha + 128) / 255);
    }
    return Image::fromPixels(Image::Layout::rgba8, picture.width, picture.height,
                             std::move(picture.pixels), ColorSpace::deviceRGB);
}

// The image's pixels with straight alpha, as the codecs take them.
std::vector<uint8_t> straightPixels(const Image& image) {
    std::vector<uint8_t> pixels = image.pixels();
    if (image.layout() != Image::Layout::rgba8) return pixels;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const unsigned alpha = pixels[i + 3];
        if (alpha == 255) continue;
        for (size_t c = 0; c < 3; ++c) {
            // Undoes the premultiplication with rounding. Example: 100 with alpha 128 gives (25500
            // + 64) / 128 = 199. Alpha 0 gives 0; values that would pass 255 are clamped.
            const unsigned value = alpha == 0 ? 0 : (pixels[i + c] * 255u + alpha / 2) / alpha;
            pixels[i + c] = uint8_t(value > 255 ? 255 : value);
        }
    }
    return pixels;
}

int channelsOf(const Image& image) {
    return image.layout() == Image::Layout::rgba8 ? 4 : 1;
}

}  // namespace

std::optional<Image> Image::fromPixels(Layout layout, int width, int height,
                                       std::vector<uint8_t> pixels, ColorSpace colorSpace) {
    const size_t perPixel = layout == Layout::rgba8 ? 4 : 1;
    // The pixel count must match the size exactly, 4 bytes a pixel for rgba8 and 1 for gray8.
    if (width <= 0 || height <= 0 ||
        pixels.size() != perPixel * static_cast<size_t>(width) * height) {
        return std::nullopt;
    }
    Image image;
    image.width_ = width;
    image.height_ = height;
    image.layout_ = layout;
    image.colorSpace_ = colorSpace;
    image.pixels_ = std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
    return image;
}

std::optional<Image> Image::decode(const std::vector<uint8_t>& encoded) {
    auto picture = decodePicture(encoded.data(), encoded.size());
    if (!picture) return std::nullopt;
    return fromPicture(std::move(*picture));
}

std::optional<Image> Image::load(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // A read error gives none; reaching the end of the file does not count as an error.
    if (file.bad()) return std::nullopt;
    return decode(bytes);
}

std::optional<std::vector<uint8_t>> Image::encodePNG() const {
    if (empty()) return std::nullopt;
    const auto pixels = straightPixels(*this);
    return image::encodePNG(width_, height_, channelsOf(*this), pixels.data());
}

std::optional<std::vector<uint8_t>> Image::encodeJPEG(int quality) const {
    if (empty()) return std::nullopt;
    const auto pixels = straightPixels(*this);
    return image::encodeJPEG(width_, height_, channelsOf(*this), pixels.data(), quality);
}

const std::vector<uint8_t>& Image::pixels() const {
    return pixels_ ? *pixels_ : emptyPixels();
}

Image Image::withScale(double scale) const {
    Image copy = *this;
    // A scale that is not positive becomes 1.0.
    copy.scale_ = scale > 0 ? scale : 1.0;
    return copy;
}

}  // namespace platform::image
