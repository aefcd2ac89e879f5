/*
 * Implements the exported PixelBuffer handle over a shared platform buffer, together with the
 * picture operations built on it. The accessors forward to the platform buffer and give 0, null or
 * bgra32 for a handle with no buffer. makeHandle turns a null platform buffer into that empty
 * handle. The 4:2:0 path first converts into a separate ARGB block. convert turns that block a
 * quarter turn and copies it into the destination, while transformedImage warps it like any other
 * 4-byte picture. OpenCV matrices wrap the pixels without copying, and the warp writes straight
 * into the new buffer's memory.
 */
#include "qv7/pixel_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "platform/image/convert.h"
#include "recorder/Utils/pixel_buffer_internal.h"

namespace qv7 {

namespace image = platform::image;

namespace {

image::PixelFormat toPlatform(PixelFormat format) {
    switch (format) {
        case PixelFormat::bgra32:
            return image::PixelFormat::bgra32;
        case PixelFormat::argb32:
            return image::PixelFormat::argb32;
        case PixelFormat::oneComponent8:
            return image::PixelFormat::oneComponent8;
        case PixelFormat::depthFloat16:
            return image::PixelFormat::depthFloat16;
        case PixelFormat::depthFloat32:
            return image::PixelFormat::depthFloat32;
        case PixelFormat::yCbCr420BiPlanar:
            return image::PixelFormat::yCbCr420BiPlanar;
    }
    // Reached only for a value outside the listed cases, and bgra32 is the fallback in both
    // directions.
    return image::PixelFormat::bgra32;
}

PixelFormat fromPlatform(image::PixelFormat format) {
    switch (format) {
        case image::PixelFormat::bgra32:
            return PixelFormat::bgra32;
        case image::PixelFormat::argb32:
            return PixelFormat::argb32;
        case image::PixelFormat::oneComponent8:
            return PixelFormat::oneComponent8;
        case image::PixelFormat::depthFloat16:
            return PixelFormat::depthFloat16;
        case image::PixelFormat::depthFloat32:
            return PixelFormat::depthFloat32;
        case image::PixelFormat::yCbCr420BiPlanar:
            return PixelFormat::yCbCr420BiPlanar;
        case image::PixelFormat::rgba32:
            break;  // the renderer's order: no camera delivers it, the recorder makes none
    }
    // rgba32 has no public case, so it is also reported as bgra32.
    return PixelFormat::bgra32;
}

// Copies the rows of one plane: in one block when the row lengths agree, else row by row
// with the shorter row length.
void copyPlane(const uint8_t* from, size_t fromRow, uint8_t* to, size_t toRow, int rows) {
    // Null planes or no rows copy nothing. With a 256-byte source row and a 240-byte target row,
    // each row copies 240 bytes, so neither block is read or written past a row.
    if (!from || !to || rows <= 0) return;
    if (fromRow == toRow) {
        std::memcpy(to, from, fromRow * static_cast<size_t>(rows));
        return;
    }
    const size_t length = std::min(fromRow, toRow);
    for (int row = 0; row < rows; ++row) {
        std::memcpy(to + toRow * static_cast<size_t>(row),
                    from + fromRow * static_cast<size_t>(row), length);
    }
}

uint8_t clampToByte(float value) {
    // Rounds to the nearest integer before clamping: 254.6 gives 255, 300 gives 255 and −3 gives
    // 0.
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

// --- handle ---

PixelBuffer::PixelBuffer() = default;
PixelBuffer::~PixelBuffer() = default;
PixelBuffer::PixelBuffer(const PixelBuffer&) = default;
PixelBuffer& PixelBuffer::operator=(const PixelBuffer&) = default;
PixelBuffer::PixelBuffer(PixelBuffer&&) noexcept = default;
PixelBuffer& PixelBuffer::operator=(PixelBuffer&&) noexcept = default;
PixelBuffer::PixelBuffer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

image::PixelBufferPtr platformBuffer(const PixelBuffer& buffer) {
    return buffer.impl() ? buffer.impl()->buffer : nullptr;
}

PixelBuffer makeHandle(image::PixelBufferPtr buffer) {
    // A null platform buffer becomes the empty handle, so create and wrap report failure as no
    // buffer.
    if (!buffer) return {};
    return PixelBuffer(std::make_shared<PixelBuffer::Impl>(PixelBuffer::Impl{std::move(buffer)}));
}

PixelBuffer PixelBuffer::create(int width, int height, PixelFormat format) {
    return makeHandle(image::PixelBuffer::create(width, height, toPlatform(format)));
}

PixelBuffer PixelBuffer::wrap(int width, int height, PixelFormat format, size_t bytesPerRow,
                              void* bytes, ReleaseCallback release) {
    return makeHandle(image::PixelBuffer::wrap(width, height, toPlatform(format), bytesPerRow,
                                               bytes, std::move(release)));
}

int PixelBuffer::width() const {
    return impl_ ? impl_->buffer->width() : 0;
}
int PixelBuffer::height() const {
    return impl_ ? impl_->buffer->height() : 0;
}
PixelFormat PixelBuffer::format() const {
    return impl_ ? fromPlatform(impl_->buffer->format()) : PixelFormat::bgra32;
}
size_t PixelBuffer::planeCount() const {
    return impl_ ? impl_->buffer->planeCount() : 0;
}
uint8_t* PixelBuffer::baseAddress(size_t plane) const {
    return impl_ ? impl_->buffer->baseAddress(plane) : nullptr;
}
size_t PixelBuffer::bytesPerRow(size_t plane) const {
    return impl_ ? impl_->buffer->bytesPerRow(plane) : 0;
}
int PixelBuffer::planeWidth(size_t plane) const {
    return impl_ ? impl_->buffer->planeWidth(plane) : 0;
}
int PixelBuffer::planeHeight(size_t plane) const {
    return impl_ ? impl_->buffer->planeHeight(plane) : 0;
}

// --- copy ---

PixelBuffer PixelBuffer::copy() const {
    if (!impl_) return {};
    const image::PixelBuffer& source = *impl_->buffer;
    auto copy = image::PixelBuffer::create(source.width(), source.height(), source.format(),
                                           source.propagatedAttachments());
    if (!copy) return {};
    for (const auto& [key, value] : source.propagatedAttachments()) copy->setAttachment(key, value);
    // A packed buffer reports 0 planes but keeps its picture in plane 0, so at least one plane is
    // always copied.
    const size_t planes = std::max<size_t>(source.planeCount(), 1);
    for (size_t plane = 0; plane < planes; ++plane) {
        // The number of rows copied is the smaller of the two buffers' plane heights.
        copyPlane(source.baseAddress(plane), source.bytesPerRow(plane), copy->baseAddress(plane),
                  copy->bytesPerRow(plane),
                  std::min(source.planeHeight(plane), copy->planeHeight(plane)));
    }
    return makeHandle(std::move(copy));
}

// --- 4:2:0 → ARGB ---

std::optional<ARGBImage> argbFromYCbCr(const image::PixelBuffer& source) {
    if (source.format() != image::PixelFormat::yCbCr420BiPlanar || source.planeCount() != 2)
        return std::nullopt;
    const int width = source.planeWidth(0), height = source.planeHeight(0);
    const int chromaWidth = source.planeWidth(1), chromaHeight = source.planeHeight(1);
    // The chroma plane must cover every pair of luma columns and rows, rounding up, so a 5 × 3
    // picture needs chroma of at least 3 × 2.
    if (width <= 0 || height <= 0 || chromaWidth < (width + 1) / 2 ||
        chromaHeight < (height + 1) / 2) {
        return std::nullopt;
    }
    // BT.601 with the range the camera pipeline declares: luma full scale at 265.
    constexpr float kLumaBias = 16, kLumaRangeMax = 265, kLumaMin = 16, kLumaMax = 235;
    constexpr float kChromaBias = 128, kChromaRangeMax = 240, kChromaMin = 16, kChromaMax = 240;
    // With these constants, luma scales by 255/249 ≈ 1.024 and chroma by 127.5/112 ≈ 1.138. Luma
    // 128 with Cb and Cr at 128 gives 112 × 1.024 ≈ 114.7, a grey of 115 in all three channels.
    constexpr float kLumaScale = 255.0f / (kLumaRangeMax - kLumaBias);
    constexpr float kChromaScale = 127.5f / (kChromaRangeMax - kChromaBias);
    constexpr float kCrToR = 1.402f, kCbToG = -0.3441f, kCrToG = -0.7141f, kCbToB = 1.772f;

    ARGBImage result{std::vector<uint8_t>(static_cast<size_t>(width) * height * 4), width, height};
    const uint8_t* luma = source.baseAddress(0);
    const uint8_t* chroma = source.baseAddress(1);
    const size_t lumaRow = source.bytesPerRow(0), chromaRow = source.bytesPerRow(1);
    for (int y = 0; y < height; ++y) {
        const uint8_t* lumaLine = luma + lumaRow * static_cast<size_t>(y);
        // Each chroma row serves two luma rows, and each Cb, Cr pair at byte (x/2)·2 serves two
        // luma columns, so every 2 × 2 block of pixels shares one colour.
        const uint8_t* chromaLine = chroma + chromaRow * static_cast<size_t>(y / 2);
        uint8_t* out = result.pixels.data() + result.bytesPerRow() * static_cast<size_t>(y);
        for (int x = 0; x < width; ++x) {
            const float yp =
                (std::clamp<float>(lumaLine[x], kLumaMin, kLumaMax) - kLumaBias) * kLumaScale;
            const float cb =
                (std::clamp<float>(chromaLine[(x / 2) * 2], kChromaMin, kChromaMax) - kChromaBias) *
                kChromaScale;
            const float cr =
                (std::clamp<float>(chromaLine[(x / 2) * 2 + 1], kChromaMin, kChromaMax) -
                 kChromaBias) *
                kChromaScale;
            // Bytes are written as alpha, red, green, blue, the argb32 order, and alpha is always
            // opaque.
            out[x * 4 + 0] = 255;
            out[x * 4 + 1] = clampToByte(yp + kCrToR * cr);
            out[x * 4 + 2] = clampToByte(yp + kCbToG * cb + kCrToG * cr);
            out[x * 4 + 3] = clampToByte(yp + kCbToB * cb);
        }
    }
    return result;
}

ARGBImage turnedClockwise(const ARGBImage& source) {
    // Width and height swap, and both blocks use packed rows of width × 4 bytes, so the pixel
    // vector keeps the same size.
    ARGBImage turned{std::vector<uint8_t>(source.pixels.size()), source.height, source.width};
    image::rotate4ByteRegion(
        {source.pixels.data(), source.width, source.height, source.bytesPerRow()},
        {turned.pixels.data(), turned.width, turned.height, turned.bytesPerRow()}, 3);
    return turned;
}

bool copyInto(const ARGBImage& image, image::PixelBuffer& target) {
    // Only a packed 4-byte buffer of exactly the picture's size is accepted, and the copy then
    // follows the target's own row length.
    if (target.planeCount() != 0 || image::bytesPerPixel(target.format()) != 4 ||
        target.width() != image.width || target.height() != image.height) {
        return false;
    }
    copyPlane(image.pixels.data(), image.bytesPerRow(), target.baseAddress(), target.bytesPerRow(),
              image.height);
    return true;
}

bool PixelBuffer::convert(const PixelBuffer& source, const PixelBuffer& destination) {
    auto from = platformBuffer(source);
    auto to = platformBuffer(destination);
    // The swapped-size check compares whole buffers before any conversion. argbFromYCbCr then
    // checks the source planes, and copyInto checks the destination layout.
    if (!from || !to || to->format() != image::PixelFormat::argb32 ||
        to->width() != from->height() || to->height() != from->width()) {
        return false;
    }
    auto converted = argbFromYCbCr(*from);
    if (!converted) return false;
    // The destination is written only after conversion and turning have both succeeded, each into
    // separate blocks.
    return copyInto(turnedClockwise(*converted), *to);
}

// --- transform ---

PixelBuffer PixelBuffer::transformedImage(double targetWidth, double /*targetHeight*/,
                                          double rotationAngle) const {
    if (!impl_) return {};
    const image::PixelBuffer& source = *impl_->buffer;
    cv::Mat picture;
    image::PixelFormat format = source.format();
    // picture may point into converted's block, so converted is declared at this scope to stay
    // alive until the warp has finished.
    std::optional<ARGBImage> converted;
    if (format == image::PixelFormat::yCbCr420BiPlanar) {
        converted = argbFromYCbCr(source);
        if (!converted) return {};
        picture = cv::Mat(converted->height, converted->width, CV_8UC4, converted->pixels.data(),
                          converted->bytesPerRow());
        // From here on the warp sees ARGB, so the result buffer is created as argb32.
        format = image::PixelFormat::argb32;
    } else if (source.planeCount() == 0 && format == image::PixelFormat::depthFloat32) {
        // Depth is a number per pixel: interpolated as floats, not as four bytes.
        picture = cv::Mat(source.height(), source.width(), CV_32FC1,
                          const_cast<uint8_t*>(source.baseAddress()), source.bytesPerRow());
    } else if (source.planeCount() == 0 && format == image::PixelFormat::depthFloat16) {
        // Interpolated as floats (the warp takes no half floats), stored back as half floats.
        const cv::Mat half(source.height(), source.width(), CV_16FC1,
                           const_cast<uint8_t*>(source.baseAddress()), source.bytesPerRow());
        // convertTo allocates picture as a float copy and leaves the source pixels untouched.
        half.convertTo(picture, CV_32FC1);
    } else if (source.planeCount() == 0 && image::bytesPerPixel(format) == 4) {
        // Any other packed 4-byte format is warped as four independent bytes per pixel, whatever
        // its channel order.
        picture = cv::Mat(source.height(), source.width(), CV_8UC4,
                          const_cast<uint8_t*>(source.baseAddress()), source.bytesPerRow());
    } else {
        return {};
    }
    const float scale = static_cast<float>(targetWidth) / static_cast<float>(picture.cols);
    // A zero, negative or NaN scale fails the first test and an infinite scale fails the second,
    // so the output size stays finite. For example, a targetWidth of 960 over a width of 1920
    // gives 0.5.
    if (!(scale > 0) || !std::isfinite(scale)) return {};
    // Turn about the picture's corner, then scale; the result covers the turned picture's
    // bounding box.
    const double c = std::cos(rotationAngle), s = std::sin(rotationAngle);
    const double w = picture.cols, h = picture.rows;
    // Seen upright (rows downwards), a counter-clockwise turn maps (x, y) to
    // (x·c + y·s, −x·s + y·c).
    const double xs[4] = {0, w * c, h * s, w * c + h * s};
    const double ys[4] = {0, -w * s, h * c, -w * s + h * c};
    const double minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    const double minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    // Sizes are rounded to whole pixels and kept at least 1, so a tiny scale still yields a 1 × 1
    // buffer.
    const int outWidth = std::max(1, static_cast<int>(std::lround((maxX - minX) * scale)));
    const int outHeight = std::max(1, static_cast<int>(std::lround((maxY - minY) * scale)));
    auto result = image::PixelBuffer::create(outWidth, outHeight, format);
    if (!result) return {};
    // In pixel indices (centres at +0.5): index' = A·index + A·(½, ½) + t − (½, ½).
    const double a = c * scale, b = s * scale;
    // Shifts the turned box to start at the origin, and adds the half-pixel terms so that pixel
    // centres, not corners, map onto each other.
    const double tx = -minX * scale + (a + b) * 0.5 - 0.5;
    const double ty = -minY * scale + (-b + a) * 0.5 - 0.5;
    // warpAffine takes this matrix as the source-to-destination map and inverts it internally.
    cv::Mat affine = (cv::Mat_<double>(2, 3) << a, b, tx, -b, a, ty);
    try {
        if (format == image::PixelFormat::depthFloat16) {
            cv::Mat warped;
            // The half-float case warps as floats into a separate matrix, then narrows the result
            // into the buffer's memory through a matrix over its rows.
            cv::warpAffine(picture, warped, affine, cv::Size(outWidth, outHeight), cv::INTER_CUBIC,
                           cv::BORDER_CONSTANT, cv::Scalar(0));
            cv::Mat target(outHeight, outWidth, CV_16FC1, result->baseAddress(),
                           result->bytesPerRow());
            warped.convertTo(target, CV_16FC1);
        } else {
            // target has the result's size, type and row length, so warpAffine writes into the
            // buffer itself instead of allocating new memory.
            cv::Mat target(outHeight, outWidth, picture.type(), result->baseAddress(),
                           result->bytesPerRow());
            // Samples that fall outside the source become 0 in every channel.
            cv::warpAffine(picture, target, affine, target.size(), cv::INTER_CUBIC,
                           cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
        }
    } catch (const cv::Exception&) {
        // Any OpenCV error gives no buffer, and the new buffer is dropped.
        return {};
    }
    return makeHandle(std::move(result));
}

}  // namespace qv7
