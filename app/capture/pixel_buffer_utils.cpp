/*
 * Crops, scales and rotates packed 4-byte pixel buffers into newly allocated blocks, copies
 * buffers deeply, and converts between images, pixel buffers and raw RGBA or grey byte arrays.
 * Resize, crop, centre-crop and rotate check the source and sizes before writing into a malloc'd
 * block, which is wrapped in a PixelBuffer whose release callback frees it; a counter tracks how
 * many wrapped blocks are still alive. Failures return null or nullopt, most with a log line
 * carrying one of two fixed status numbers.
 */
#include "app/capture/pixel_buffer_utils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "app/core/logger.h"
#include "platform/image/convert.h"

namespace korvane {

namespace image = platform::image;

namespace {

// Status numbers of the failures, as the buffer layer's callers know them.
constexpr int kInvalidArgumentStatus = -6661;
constexpr int kInvalidRegionCode = -21773;

// Counts blocks handed to wrapBlock and not yet released; raised before wrapping and lowered in
// releasePixelBufferBytes, so a failed wrap nets to zero.
std::atomic<size_t> liveBlocks{0};

// Release callback of wrapped blocks; a null pointer neither frees anything nor changes the count.
void releasePixelBufferBytes(void* bytes) {
    if (!bytes) return;
    std::free(bytes);
    liveBlocks.fetch_sub(1);
}

// Only packed buffers (plane count 0) with 4 bytes per pixel pass, since the views below address
// pixels as x * 4.
bool isFourByte(const PixelBuffer& buffer) {
    return buffer.planeCount() == 0 && image::bytesPerPixel(buffer.format()) == 4;
}

// Written as width <= source width − x so the sum x + width is never formed and cannot overflow;
// e.g. a 640-wide source with x 600 and width 50 fails because 50 > 40.
bool insideSource(const PixelBuffer& source, PixelRect crop) {
    return crop.x >= 0 && crop.y >= 0 && crop.width > 0 && crop.height > 0 &&
           crop.width <= source.width() - crop.x && crop.height <= source.height() - crop.y;
}

// Wraps a freshly allocated block of width × height 4-byte pixels; frees it on failure.
PixelBufferPtr wrapBlock(void* block, int width, int height, PixelFormat format) {
    // Counted before wrapping because a failed wrap releases the block through
    // releasePixelBufferBytes, which decrements.
    liveBlocks.fetch_add(1);
    auto buffer = PixelBuffer::wrap(width, height, format, static_cast<size_t>(width) * 4, block,
                                    releasePixelBufferBytes);
    if (!buffer) {
        KLOG_ERROR("Error: could not create new pixel buffer " +
                   std::to_string(kInvalidArgumentStatus));
        releasePixelBufferBytes(block);
    }
    return buffer;
}

void* allocateBlock(int width, int height) {
    // Multiplied in size_t: at the 32768 × 32768 cap the byte count is 4294967296, which an int
    // cannot hold.
    void* block = std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (!block) KLOG_ERROR("Error: out of memory");
    return block;
}

}  // namespace

PixelBufferPtr createPixelBuffer(int width, int height) {
    auto buffer = PixelBuffer::create(width, height, PixelFormat::bgra32);
    if (!buffer)
        KLOG_ERROR("Error: could not create pixel buffer " +
                   std::to_string(kInvalidArgumentStatus));
    return buffer;
}

PixelBufferPtr resizePixelBuffer(const PixelBufferPtr& source, PixelRect crop, int width,
                                 int height) {
    if (!source) return nullptr;
    if (!source->baseAddress()) {
        KLOG_ERROR("Error: could not get pixel buffer base address");
        return nullptr;
    }
    // Checked here rather than trusted: a bad rectangle would read outside the source.
    if (!isFourByte(*source) || !insideSource(*source, crop) || width <= 0 || height <= 0 ||
        width > (1 << 15) || height > (1 << 15)) {
        KLOG_ERROR("Error: " + std::to_string(kInvalidRegionCode));
        return nullptr;
    }
    void* block = allocateBlock(width, height);
    if (!block) return nullptr;
    // The source view starts at the crop's top-left byte, crop.y rows of the source stride plus
    // crop.x pixels of 4 bytes, and keeps the source stride so each row skips the uncropped bytes.
    const image::PixelView from{source->baseAddress() +
                                    static_cast<size_t>(crop.y) * source->bytesPerRow() +
                                    static_cast<size_t>(crop.x) * 4,
                                crop.width, crop.height, source->bytesPerRow()};
    const image::MutablePixelView to{static_cast<uint8_t*>(block), width, height,
                                     static_cast<size_t>(width) * 4};
    // Freed with std::free, not releasePixelBufferBytes, because the counter was not raised for
    // this block yet.
    if (!image::scale4ByteRegion(from, to)) {
        KLOG_ERROR("Error: " + std::to_string(kInvalidRegionCode));
        std::free(block);
        return nullptr;
    }
    // The new buffer keeps the source's pixel format and a tight stride of width × 4.
    return wrapBlock(block, width, height, source->format());
}

PixelBufferPtr resizePixelBuffer(const PixelBufferPtr& source, int width, int height) {
    if (!source) return nullptr;
    return resizePixelBuffer(source, PixelRect{0, 0, source->width(), source->height()}, width,
                             height);
}

PixelBufferPtr cropPixelBuffer(const PixelBufferPtr& source, PixelRect crop) {
    // Output size equals the crop size, so the scaler copies the region 1:1.
    return resizePixelBuffer(source, crop, crop.width, crop.height);
}

PixelBufferPtr centerCropPixelBuffer(const PixelBufferPtr& source, int side,
                                     double marginFraction) {
    if (!source) return nullptr;
    // Example: 1080 × 1920 source, fraction 0.1 gives margin 108, square side 864 and top (1920 −
    // 864) / 2 = 528, so the square {108, 528, 864, 864} is scaled to side × side.
    const double margin = source->width() * marginFraction;
    const double squareSide = source->width() - 2 * margin;
    const double top = (source->height() - squareSide) * 0.5;
    const auto fitsInt = [](double value) {
        return std::isfinite(value) && value >= std::numeric_limits<int>::min() &&
               value <= std::numeric_limits<int>::max();
    };
    // Converting a non-finite or out-of-range double to int is undefined, so such values are
    // refused here; a fraction of 0.5 or more yields a side of zero or less, which insideSource
    // then refuses.
    if (!fitsInt(margin) || !fitsInt(squareSide) || !fitsInt(top)) {
        KLOG_ERROR("Error: " + std::to_string(kInvalidRegionCode));
        return nullptr;
    }
    // The casts truncate toward zero, so fractional margins lose their fraction.
    const PixelRect square{static_cast<int>(margin), static_cast<int>(top),
                           static_cast<int>(squareSide), static_cast<int>(squareSide)};
    return resizePixelBuffer(source, square, side, side);
}

PixelBufferPtr rotate90PixelBuffer(const PixelBufferPtr& source, int quarterTurns) {
    if (!source) return nullptr;
    if (!source->baseAddress()) {
        KLOG_ERROR("Error: could not get pixel buffer base address");
        return nullptr;
    }
    if (!isFourByte(*source) || quarterTurns < 0 || quarterTurns > 3) {
        KLOG_ERROR("Error: " + std::to_string(kInvalidRegionCode));
        return nullptr;
    }
    // Odd turn counts swap the sides: a 640 × 480 source turned once gives a 480 × 640 block; 0
    // and 2 keep the size.
    const bool swaps = quarterTurns % 2 == 1;
    const int width = swaps ? source->height() : source->width();
    const int height = swaps ? source->width() : source->height();
    void* block = allocateBlock(width, height);
    if (!block) return nullptr;
    const image::PixelView from{source->baseAddress(), source->width(), source->height(),
                                source->bytesPerRow()};
    const image::MutablePixelView to{static_cast<uint8_t*>(block), width, height,
                                     static_cast<size_t>(width) * 4};
    // Freed directly for the same reason as in the resize path: the block has not been counted.
    if (!image::rotate4ByteRegion(from, to, quarterTurns)) {
        KLOG_ERROR("Error: " + std::to_string(kInvalidRegionCode));
        std::free(block);
        return nullptr;
    }
    return wrapBlock(block, width, height, source->format());
}

// Number of blocks made by the resize and rotate paths whose buffers have not yet been released.
size_t liveResizedBlockCount() {
    return liveBlocks.load();
}

PixelBufferPtr deepCopy(const PixelBuffer& source, const image::Attributes& extra) {
    // Attributes start from the source's propagated attachments; a key also in `extra` takes the
    // extra value.
    image::Attributes attributes = source.propagatedAttachments();
    for (const auto& [key, value] : extra) attributes[key] = value;
    auto copy = PixelBuffer::create(source.width(), source.height(), source.format(), attributes);
    if (!copy) return nullptr;
    // The source's propagated attachments are also set on the copy itself, besides being passed as
    // creation attributes.
    for (const auto& [key, value] : source.propagatedAttachments()) copy->setAttachment(key, value);
    // A packed buffer reports zero planes but still has one base address, so at least plane 0 is
    // copied.
    const size_t planes = std::max<size_t>(source.planeCount(), 1);
    for (size_t plane = 0; plane < planes; ++plane) {
        const uint8_t* from = source.baseAddress(plane);
        uint8_t* to = copy->baseAddress(plane);
        // A plane without an address on either side is skipped and left as created.
        if (!from || !to) continue;
        // Never more than the destination row holds.
        const size_t rowBytes = std::min(source.bytesPerRow(plane), copy->bytesPerRow(plane));
        // Copying the smaller row count and row width keeps every memcpy inside both buffers even
        // when their strides or plane heights differ.
        const int rows = std::min(source.planeHeight(plane), copy->planeHeight(plane));
        for (int row = 0; row < rows; ++row) {
            std::memcpy(to + row * copy->bytesPerRow(plane), from + row * source.bytesPerRow(plane),
                        rowBytes);
        }
    }
    return copy;
}

PixelBufferPtr deepCopy(const PixelBuffer& source) {
    // The default copy adds the Metal-compatibility attribute to whatever the source propagates.
    return deepCopy(source, {{image::kMetalCompatibilityKey, true}});
}

PixelBufferPtr pixelBuffer(const image::Image& picture, int width, int height, PixelFormat format) {
    // Only these three formats are drawn into; any other returns null without a log line.
    if (format != PixelFormat::argb32 && format != PixelFormat::bgra32 &&
        format != PixelFormat::oneComponent8) {
        return nullptr;
    }
    auto buffer = PixelBuffer::create(
        width, height, format,
        {{image::kImageCompatibilityKey, true}, {image::kBitmapContextCompatibilityKey, true}});
    // A failed draw discards the created buffer and returns null.
    if (!buffer || !image::drawImage(picture, *buffer)) return nullptr;
    return buffer;
}

PixelBufferPtr grayPixelBuffer(const image::Image& picture, int width, int height) {
    return pixelBuffer(picture, width, height, PixelFormat::oneComponent8);
}

std::optional<image::Image> imageFromPixelBuffer(const PixelBufferPtr& buffer) {
    if (!buffer) return std::nullopt;
    return image::imageFromPixelBuffer(*buffer);
}

std::optional<image::Image> resizedImage(const image::Image& picture, double width, double height,
                                         double scale) {
    // Pixel sides are the point sides times the scale, rounded: 100.4 × 50 at scale 2 gives a 201
    // × 100 canvas; below 1 or above 32768 per side gives nullopt.
    const double pixelWidth = std::round(width * scale), pixelHeight = std::round(height * scale);
    if (picture.empty() || !(pixelWidth >= 1 && pixelHeight >= 1 && pixelWidth <= (1 << 15) &&
                             pixelHeight <= (1 << 15))) {
        return std::nullopt;
    }
    auto canvas = PixelBuffer::create(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight),
                                      PixelFormat::bgra32);
    if (!canvas || !image::drawImage(picture, *canvas)) return std::nullopt;
    auto drawn = image::imageFromPixelBuffer(*canvas);
    if (!drawn) return std::nullopt;
    // The drawn image carries the requested scale, so its point size matches the width and height
    // asked for.
    return drawn->withScale(scale);
}

std::vector<uint8_t> filledByteArray(uint8_t value, size_t count) {
    return std::vector<uint8_t>(count, value);
}
std::vector<int> filledIntArray(int value, size_t count) {
    return std::vector<int>(count, value);
}

std::vector<uint8_t> rgbaBytes(const image::Image& picture) {
    const size_t length = static_cast<size_t>(picture.width()) * picture.height() * 4;
    // An empty image, or one without a colour space, yields width × height × 4 zero bytes rather
    // than an error.
    if (picture.empty() || picture.colorSpace() == image::ColorSpace::none)
        return std::vector<uint8_t>(length, 0);
    if (picture.layout() == image::Image::Layout::rgba8) return picture.pixels();
    std::vector<uint8_t> bytes(length);
    const auto& grey = picture.pixels();
    // Any layout other than rgba8 is read as one grey byte per pixel and expanded to opaque RGBA:
    // grey 17 becomes 17, 17, 17, 255.
    for (size_t i = 0; i < grey.size(); ++i) {
        bytes[i * 4] = bytes[i * 4 + 1] = bytes[i * 4 + 2] = grey[i];
        bytes[i * 4 + 3] = 255;
    }
    return bytes;
}

namespace {

std::optional<image::Image> imageFromBytes(const std::vector<uint8_t>& bytes, int width, int height,
                                           image::Image::Layout layout) {
    // rgba8 takes 4 bytes per pixel; every other layout is read as 1 byte per pixel.
    const size_t perPixel = layout == image::Image::Layout::rgba8 ? 4 : 1;
    if (width <= 0 || height <= 0 || width > (1 << 15) || height > (1 << 15)) return std::nullopt;
    const size_t needed = perPixel * static_cast<size_t>(width) * static_cast<size_t>(height);
    // A short array is refused, while a longer one is cut: a 2 × 2 RGBA image from 20 bytes uses
    // the first 16.
    if (bytes.size() < needed) return std::nullopt;
    return image::Image::fromPixels(
        layout, width, height, std::vector<uint8_t>(bytes.begin(), bytes.begin() + needed),
        layout == image::Image::Layout::rgba8 ? image::ColorSpace::deviceRGB
                                              : image::ColorSpace::deviceGray);
}

}  // namespace

std::optional<image::Image> imageFromRGBABytes(const std::vector<uint8_t>& bytes, int width,
                                               int height) {
    return imageFromBytes(bytes, width, height, image::Image::Layout::rgba8);
}

std::optional<image::Image> imageFromGrayBytes(const std::vector<uint8_t>& bytes, int width,
                                               int height) {
    return imageFromBytes(bytes, width, height, image::Image::Layout::gray8);
}

}  // namespace korvane
