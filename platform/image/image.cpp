#include "platform/image/image.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string_view>

namespace platform::image {

namespace {

const std::vector<uint8_t>& emptyPixels() {
    static const std::vector<uint8_t> none;
    return none;
}

std::optional<Image> fromMat(const cv::Mat& decoded) {
    cv::Mat converted;
    Image::Layout layout = Image::Layout::rgba8;
    ColorSpace space = ColorSpace::deviceRGB;
    switch (decoded.channels()) {
        case 1:
            converted = decoded;
            layout = Image::Layout::gray8;
            space = ColorSpace::deviceGray;
            break;
        case 3:
            cv::cvtColor(decoded, converted, cv::COLOR_BGR2RGBA);
            break;
        case 4: {
            cv::cvtColor(decoded, converted, cv::COLOR_BGRA2RGBA);
            // Stored alpha is straight; images keep it premultiplied.
            cv::Mat premultiplied;
            cv::cvtColor(converted, premultiplied, cv::COLOR_RGBA2mRGBA);
            converted = premultiplied;
            break;
        }
        default:
            return std::nullopt;
    }
    if (converted.depth() != CV_8U) return std::nullopt;
    converted = converted.isContinuous() ? converted : converted.clone();
    std::vector<uint8_t> pixels(converted.data,
                                converted.data + converted.total() * converted.elemSize());
    return Image::fromPixels(layout, converted.cols, converted.rows, std::move(pixels), space);
}

std::optional<std::vector<uint8_t>> encode(const Image& image, const char* extension,
                                           const std::vector<int>& parameters) {
    if (image.empty()) return std::nullopt;
    cv::Mat view(image.height(), image.width(),
                 image.layout() == Image::Layout::rgba8 ? CV_8UC4 : CV_8UC1,
                 const_cast<uint8_t*>(image.pixels().data()));
    cv::Mat bgr;
    if (image.layout() == Image::Layout::rgba8) {
        cv::Mat straight;
        cv::cvtColor(view, straight, cv::COLOR_mRGBA2RGBA);
        const bool keepsAlpha = std::string_view(extension) == ".png";
        cv::cvtColor(straight, bgr, keepsAlpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGBA2BGR);
    } else {
        bgr = view;
    }
    std::vector<uint8_t> out;
    try {
        if (!cv::imencode(extension, bgr, out, parameters)) return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<Image> Image::fromPixels(Layout layout, int width, int height,
                                       std::vector<uint8_t> pixels, ColorSpace colorSpace) {
    const size_t perPixel = layout == Layout::rgba8 ? 4 : 1;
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
    if (encoded.empty()) return std::nullopt;
    try {
        cv::Mat decoded = cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
        if (decoded.empty()) return std::nullopt;
        if (decoded.depth() != CV_8U) decoded.convertTo(decoded, CV_8U, 1.0 / 256.0);
        return fromMat(decoded);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

std::optional<Image> Image::load(const std::filesystem::path& path) {
    try {
        cv::Mat decoded = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
        if (decoded.empty()) return std::nullopt;
        if (decoded.depth() != CV_8U) decoded.convertTo(decoded, CV_8U, 1.0 / 256.0);
        return fromMat(decoded);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> Image::encodePNG() const {
    return encode(*this, ".png", {});
}

std::optional<std::vector<uint8_t>> Image::encodeJPEG(int quality) const {
    return encode(*this, ".jpg", {cv::IMWRITE_JPEG_QUALITY, quality});
}

const std::vector<uint8_t>& Image::pixels() const {
    return pixels_ ? *pixels_ : emptyPixels();
}

Image Image::withScale(double scale) const {
    Image copy = *this;
    copy.scale_ = scale > 0 ? scale : 1.0;
    return copy;
}

}  // namespace platform::image
