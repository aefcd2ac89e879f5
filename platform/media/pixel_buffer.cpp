/*
 * Allocates pictures of 32-bit pixels with 64-byte-aligned rows, recycles them through a pool, and
 * draws images into them. A pool hands out buffers from a shared shelf. Each handle's deleter puts
 * its buffer back on that shelf, which it reaches through a weak pointer so buffers can outlive
 * the pool. drawImage copies or reorders channels row by row when the sizes match, and otherwise
 * builds a libswscale scaler for that one call.
 */
#include "platform/media/pixel_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/media/detail/ffmpeg.h"

namespace platform::media {

namespace {

// Both each row's length and the block's start are rounded to this, which also keeps the total
// size a multiple of it, as aligned_alloc requires.
constexpr size_t kRowAlignment = 64;

// Byte positions of red, green, blue and alpha in a pixel of the format.
struct Layout {
    int r, g, b, a;
};

Layout layoutOf(PixelFormat format) {
    switch (format) {
        case PixelFormat::bgra:
            // Each field names the byte that holds that channel; for bgra, red is byte 2 and blue
            // byte 0.
            return {2, 1, 0, 3};
        case PixelFormat::argb:
            return {1, 2, 3, 0};
        case PixelFormat::rgba:
            return {0, 1, 2, 3};
    }
    // Reached only for a value outside the listed formats, which is then read as rgba.
    return {0, 1, 2, 3};
}

// Moves each channel from its byte in the source layout to its byte in the target layout; bgra to
// rgba sets to[0] from from[2] and to[2] from from[0], and copies green and alpha in place.
void swizzleRow(const uint8_t* from, Layout in, uint8_t* to, Layout out, int width) {
    for (int x = 0; x < width; ++x, from += 4, to += 4) {
        to[out.r] = from[in.r];
        to[out.g] = from[in.g];
        to[out.b] = from[in.b];
        to[out.a] = from[in.a];
    }
}

}  // namespace

void PixelBuffer::Free::operator()(uint8_t* data) const {
    // std::free pairs with the std::aligned_alloc in the constructor.
    std::free(data);
}

PixelBuffer::PixelBuffer(PixelBufferAttributes attributes) : attributes_(attributes) {
    // A zero or negative size is treated as 1, so the block is never empty. Width 100 is 400
    // bytes, padded to 448; width 1 gives 64.
    size_t row = static_cast<size_t>(std::max(attributes.width, 1)) * 4;
    bytesPerRow_ = (row + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    size_t size = bytesPerRow_ * static_cast<size_t>(std::max(attributes.height, 1));
    storage_.reset(static_cast<uint8_t*>(std::aligned_alloc(kRowAlignment, size)));
    // Throws rather than returning, so a constructed buffer always has storage; makePixelBuffer
    // turns the throw into a failed Result.
    if (!storage_) throw std::bad_alloc();
}

Result<std::shared_ptr<PixelBufferPool>> PixelBufferPool::make(PixelBufferAttributes attributes) {
    if (attributes.width <= 0 || attributes.height <= 0) {
        return fail("pixel buffer size must be positive, not " + std::to_string(attributes.width) +
                    "x" + std::to_string(attributes.height));
    }
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(attributes));
}

Result<PixelBufferPtr> PixelBufferPool::makePixelBuffer() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(shelf_->mutex);
        // The most recently returned buffer is reused first. The lock is dropped before any
        // allocation, so other threads are not held up by it.
        if (!shelf_->free.empty()) {
            buffer = std::move(shelf_->free.back());
            shelf_->free.pop_back();
        }
    }
    if (!buffer) {
        try {
            buffer = std::make_unique<PixelBuffer>(attributes_);
        } catch (const std::bad_alloc&) {
            return fail("out of memory for a " + std::to_string(attributes_.width) + "x" +
                        std::to_string(attributes_.height) + " pixel buffer");
        }
        std::lock_guard lock(shelf_->mutex);
        // Counted only for new buffers, so the count never falls when buffers return or are
        // dropped.
        ++shelf_->allocated;
    }
    // The buffer goes back on the shelf when its last holder lets go, even after the pool
    // itself is gone (the shelf outlives it through the deleter).
    std::weak_ptr<Shelf> shelf = shelf_;
    PixelBuffer* raw = buffer.release();
    return PixelBufferPtr(raw, [shelf](PixelBuffer* returned) {
        // Ownership is taken first, so the buffer is freed when the shelf is gone instead of being
        // returned.
        std::unique_ptr<PixelBuffer> owned(returned);
        if (auto alive = shelf.lock()) {
            std::lock_guard lock(alive->mutex);
            alive->free.push_back(std::move(owned));
        }
    });
}

size_t PixelBufferPool::allocatedCount() const {
    std::lock_guard lock(shelf_->mutex);
    return shelf_->allocated;
}

ImageFrame ImageFrame::of(const PixelBuffer& buffer) {
    return {buffer.baseAddress(), buffer.width(),       buffer.height(),
            buffer.bytesPerRow(), buffer.pixelFormat(), false};
}

Status drawImage(const ImageFrame& image, PixelBuffer& target) {
    if (!image.data || image.width <= 0 || image.height <= 0 ||
        image.bytesPerRow < size_t(image.width) * 4) {
        return fail("cannot draw an empty image");
    }
    auto sourceRow = [&](int y) {
        // For a bottom-up image, row y of the picture is row height-1-y in memory: in a 4-row
        // image, y 0 reads memory row 3.
        int row = image.bottomUp ? image.height - 1 - y : y;
        return image.data + static_cast<size_t>(row) * image.bytesPerRow;
    };
    if (image.width == target.width() && image.height == target.height()) {
        // Same size: a plain per-pixel reorder, far cheaper than a scaler.
        Layout in = layoutOf(image.pixelFormat);
        Layout out = layoutOf(target.pixelFormat());
        for (int y = 0; y < image.height; ++y) {
            if (image.pixelFormat == target.pixelFormat()) {
                // Copies only the width's pixels and never the padding, since the two strides can
                // differ.
                std::memcpy(target.row(y), sourceRow(y), size_t(image.width) * 4);
            } else {
                swizzleRow(sourceRow(y), in, target.row(y), out, image.width);
            }
        }
        return {};
    }
    SwsContext* scaler =
        sws_getContext(image.width, image.height, detail::avPixelFormat(image.pixelFormat),
                       target.width(), target.height(), detail::avPixelFormat(target.pixelFormat()),
                       SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        return fail("cannot scale a " + std::string(toString(image.pixelFormat)) + " image");
    // For a bottom-up image this is the last row in memory, and the negative stride makes the
    // scaler walk toward the start, so it reads the picture upright.
    const uint8_t* sourcePlanes[1] = {sourceRow(0)};
    int sourceStrides[1] = {static_cast<int>(image.bytesPerRow) * (image.bottomUp ? -1 : 1)};
    uint8_t* targetPlanes[1] = {target.baseAddress()};
    int targetStrides[1] = {static_cast<int>(target.bytesPerRow())};
    sws_scale(scaler, sourcePlanes, sourceStrides, 0, image.height, targetPlanes, targetStrides);
    // The scaler is made and freed within each call.
    sws_freeContext(scaler);
    return {};
}

}  // namespace platform::media
