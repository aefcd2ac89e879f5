#pragma once
// An RGBA image, 8 bits a component, straight alpha, rows stored top-down without padding.
// Textures, backgrounds and rendered frames all travel as this value.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/base/result.h"
#include "platform/scene/color.h"

namespace platform::scene {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, RGBA

    Image() = default;
    Image(int width, int height, Color fill = Color::clear());

    bool isEmpty() const { return width <= 0 || height <= 0; }
    // The pixel at (x, y), y counted from the top.
    Color pixel(int x, int y) const;
    void setPixel(int x, int y, Color color);

    // Decodes PNG or JPEG data (what the image codecs read); grey and BGR become RGBA.
    static Result<Image> decode(const std::vector<std::uint8_t>& encoded);
    static Result<Image> load(const std::filesystem::path& file);
    Status writePng(const std::filesystem::path& file) const;
};

using SharedImage = std::shared_ptr<const Image>;

}  // namespace platform::scene
