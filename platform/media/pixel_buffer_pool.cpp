/*
 * Recycles image pixel buffers of one size and format, and draws four-byte colour images into
 * them. makePixelBuffer takes the most recently freed buffer from a mutex-guarded shelf or creates
 * one, and hands it out behind a handle. That handle's deleter strips the buffer's attachments and
 * puts it back, reaching the shelf through a weak pointer, so handles may outlive the pool.
 * drawImage reorders channels directly when the sizes match and scales with libswscale otherwise.
 */
#include "platform/media/pixel_buffer_pool.h"

#include <cstring>
#include <string>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/media/detail/ffmpeg.h"

namespace platform::media {

namespace {

// Byte positions of red, green, blue and alpha in a pixel of the format.
struct Layout {
    int r, g, b, a;
};

using image::PixelFormat;

// drawImage accepts only these three formats, since its per-pixel code assumes four bytes per
// pixel.
bool isFourByteColour(PixelFormat format) {
    return format == PixelFormat::bgra32 || format == PixelFormat::argb32 ||
           format == PixelFormat::rgba32;
}

Layout layoutOf(PixelFormat format) {
    switch (format) {
        case PixelFormat::bgra32:
            return {2, 1, 0, 3};
        case PixelFormat::argb32:
            return {1, 2, 3, 0};
        default:
            // rgba32 lands here, and so would any other format, but drawImage has already limited
            // it to the three four-byte ones.
            return {0, 1, 2, 3};
    }
}

void swizzleRow(const uint8_t* from, Layout in, uint8_t* to, Layout out, int width) {
    for (int x = 0; x < width; ++x, from += 4, to += 4) {
        to[out.r] = from[in.r];
        to[out.g] = from[in.g];
        to[out.b] = from[in.b];
        to[out.a] = from[in.a];
    }
}

}  // namespace

Result<std::shared_ptr<PixelBufferPool>> PixelBufferPool::make(PixelBufferAttributes attributes) {
    if (attributes.width <= 0 || attributes.height <= 0) {
        return fail("pixel buffer size must be positive, not " + std::to_string(attributes.width) +
                    "x" + std::to_string(attributes.height));
    }
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(attributes));
}

Result<image::PixelBufferPtr> PixelBufferPool::makePixelBuffer() {
    image::PixelBufferPtr buffer;
    {
        std::lock_guard lock(shelf_->mutex);
        if (!shelf_->free.empty()) {
            buffer = std::move(shelf_->free.back());
            shelf_->free.pop_back();
        }
    }
    if (!buffer) {
        // Created outside the lock; a null result is the only failure and is reported as running
        // out of memory.
        buffer = image::PixelBuffer::createUncleared(attributes_.width, attributes_.height,
                                                     attributes_.pixelFormat);
        if (!buffer) {
            return fail("out of memory for a " + std::to_string(attributes_.width) + "x" +
                        std::to_string(attributes_.height) + " pixel buffer");
        }
        std::lock_guard lock(shelf_->mutex);
        ++shelf_->allocated;
    }
    // The holders share a handle whose deleter puts the buffer back on the shelf when the
    // last of them lets go, even after the pool itself is gone (the shelf outlives it
    // through the deleter).
    image::PixelBuffer* raw = buffer.get();
    return image::PixelBufferPtr(
        raw, [shelf = std::weak_ptr<Shelf>(shelf_), buffer](image::PixelBuffer*) mutable {
            // Attachments from the last use are dropped, so a reused buffer starts without them.
            buffer->removeAllAttachments();
            // With the shelf gone the buffer is not kept; the deleter's reference is released when
            // the handle's control block is destroyed.
            if (auto alive = shelf.lock()) {
                std::lock_guard lock(alive->mutex);
                alive->free.push_back(std::move(buffer));
            }
        });
}

size_t PixelBufferPool::allocatedCount() const {
    std::lock_guard lock(shelf_->mutex);
    return shelf_->allocated;
}

Status drawImage(const image::PixelView& image, image::PixelBuffer& target) {
    if (!image.isValid()) return fail("cannot draw an empty image");
    // Both formats must be four-byte colour and the target must have memory, or nothing is drawn;
    // e.g. a bgra32 image into an rgba32 buffer passes.
    if (!isFourByteColour(image.format) || !isFourByteColour(target.format()) ||
        !target.baseAddress()) {
        return fail(std::string("cannot draw ") + image::pixelFormatName(image.format) +
                    " pixels into a " + image::pixelFormatName(target.format()) + " buffer");
    }
    if (image.width == target.width() && image.height == target.height()) {
        // Same size: a plain per-pixel reorder, far cheaper than a scaler.
        Layout in = layoutOf(image.format);
        Layout out = layoutOf(target.format());
        for (int y = 0; y < image.height; ++y) {
            if (image.format == target.format()) {
                // Copies width*4 bytes per row, leaving any padding in either stride untouched.
                std::memcpy(target.row(y), image.row(y), size_t(image.width) * 4);
            } else {
                swizzleRow(image.row(y), in, target.row(y), out, image.width);
            }
        }
        return {};
    }
    SwsContext* scaler =
        sws_getContext(image.width, image.height, detail::avPixelFormat(image.format),
                       target.width(), target.height(), detail::avPixelFormat(target.format()),
                       SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        return fail(std::string("cannot scale a ") + image::pixelFormatName(image.format) +
                    " image");
    const uint8_t* sourcePlanes[1] = {image.row(0)};
    // A bottom-up image is read with a negative stride from row(0), so the scaler steps backwards
    // through memory.
    int sourceStrides[1] = {static_cast<int>(image.bytesPerRow) * (image.bottomUp ? -1 : 1)};
    uint8_t* targetPlanes[1] = {target.baseAddress()};
    int targetStrides[1] = {static_cast<int>(target.bytesPerRow())};
    sws_scale(scaler, sourcePlanes, sourceStrides, 0, image.height, targetPlanes, targetStrides);
    // The context is built and freed within each call.
    sws_freeContext(scaler);
    return {};
}

}  // namespace platform::media
