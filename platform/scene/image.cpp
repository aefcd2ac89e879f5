/*
 * Moves RGBA images to and from encoded data and files through OpenCV, converting from and to its
 * BGR(A) channel order, and reads and writes single pixels as Color values.
 */
#include "platform/scene/image.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace platform::scene {

namespace {

// Clamps, then rounds: 0.5 gives 127.5, rounded to 128.
std::uint8_t toByte(float component) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(component, 0.0f, 1.0f) * 255.0f));
}

// Any decoder output (grey, BGR or BGRA, 8 or 16 bits) ends as packed 8-bit RGBA; other channel
// counts fail.
Result<Image> fromMat(const cv::Mat& decoded) {
    if (decoded.empty()) return fail("image data could not be decoded");
    cv::Mat rgba;
    switch (decoded.channels()) {
        case 1: cv::cvtColor(decoded, rgba, cv::COLOR_GRAY2RGBA); break;
        case 3: cv::cvtColor(decoded, rgba, cv::COLOR_BGR2RGBA); break;
        case 4: cv::cvtColor(decoded, rgba, cv::COLOR_BGRA2RGBA); break;
        default: return fail("image has an unsupported number of channels");
    }
    // 16-bit data is scaled by 1/257, so 65535 becomes 255.
    if (rgba.depth() != CV_8U) rgba.convertTo(rgba, CV_8UC4, 1.0 / 257.0);
    Image image;
    image.width = rgba.cols;
    image.height = rgba.rows;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
    // Copied row by row so the Mat's row stride is dropped.
    for (int row = 0; row < rgba.rows; ++row) {
        std::copy_n(rgba.ptr<std::uint8_t>(row), image.width * 4, image.pixels.data() + size_t(row) * image.width * 4);
    }
    return image;
}

}  // namespace

Image::Image(int width, int height, Color fill) : width(width), height(height) {
    // Negative sizes give no pixels; the stored width and height stay as passed, and isEmpty
    // reports the image as empty.
    pixels.resize(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 4);
    const std::uint8_t rgba[4] = {toByte(fill.red), toByte(fill.green), toByte(fill.blue), toByte(fill.alpha)};
    for (size_t i = 0; i < pixels.size(); i += 4) std::copy_n(rgba, 4, pixels.data() + i);
}

Color Image::pixel(int x, int y) const {
    // Precondition: 0 ≤ x < width and 0 ≤ y < height; the byte offset is (y * width + x) * 4.
    const std::uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Image::setPixel(int x, int y, Color color) {
    std::uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
    p[0] = toByte(color.red);
    p[1] = toByte(color.green);
    p[2] = toByte(color.blue);
    p[3] = toByte(color.alpha);
}

Result<Image> Image::decode(const std::vector<std::uint8_t>& encoded) {
    if (encoded.empty()) return fail("image data is empty");
    try {
        // Decoding exceptions become failures rather than escaping.
        return fromMat(cv::imdecode(encoded, cv::IMREAD_UNCHANGED));
    } catch (const std::exception& error) {
        return fail(std::string("image data could not be decoded: ") + error.what());
    }
}

Result<Image> Image::load(const std::filesystem::path& file) {
    try {
        auto image = fromMat(cv::imread(file.string(), cv::IMREAD_UNCHANGED));
        // Replaces fromMat's message with one naming the file.
        if (!image) return fail("image could not be read: " + file.filename().string());
        return image;
    } catch (const std::exception& error) {
        return fail("image could not be read: " + file.filename().string() + ": " + error.what());
    }
}

Status Image::writePng(const std::filesystem::path& file) const {
    if (isEmpty()) return fail("an empty image cannot be written");
    try {
        // Wraps the pixels without copying; the Mat is only read, converted into a new BGRA Mat
        // because imwrite takes that order.
        cv::Mat rgba(height, width, CV_8UC4, const_cast<std::uint8_t*>(pixels.data()));
        cv::Mat bgra;
        cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
        if (!cv::imwrite(file.string(), bgra)) return fail("image could not be written: " + file.string());
        return {};
    } catch (const std::exception& error) {
        return fail("image could not be written: " + file.string() + ": " + error.what());
    }
}

}  // namespace platform::scene
