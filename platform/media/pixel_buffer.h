#pragma once
// Pixel buffers: one picture of 32-bit pixels in memory, and the pool that hands them out
// for reuse. A buffer taken from a pool goes back to it when its last holder lets go, so a
// steady stream of frames allocates only as many buffers as are in flight at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/result.h"
#include "platform/media/media_types.h"

namespace platform::media {

class PixelBuffer {
  public:
    // Rows start on 64-byte boundaries; the contents start undefined.
    explicit PixelBuffer(PixelBufferAttributes attributes);
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    const PixelBufferAttributes& attributes() const { return attributes_; }
    int width() const { return attributes_.width; }
    int height() const { return attributes_.height; }
    PixelFormat pixelFormat() const { return attributes_.pixelFormat; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    uint8_t* baseAddress() { return storage_.get(); }
    const uint8_t* baseAddress() const { return storage_.get(); }
    uint8_t* row(int y) { return storage_.get() + static_cast<size_t>(y) * bytesPerRow_; }
    const uint8_t* row(int y) const {
        return storage_.get() + static_cast<size_t>(y) * bytesPerRow_;
    }

  private:
    struct Free {
        void operator()(uint8_t* data) const;
    };
    PixelBufferAttributes attributes_;
    size_t bytesPerRow_ = 0;
    std::unique_ptr<uint8_t, Free> storage_;
};

using PixelBufferPtr = std::shared_ptr<PixelBuffer>;

class PixelBufferPool {
  public:
    // Fails for a size that is not positive.
    static Result<std::shared_ptr<PixelBufferPool>> make(PixelBufferAttributes attributes);

    const PixelBufferAttributes& attributes() const { return attributes_; }
    // A free buffer of the pool, or a new one; fails only when memory runs out.
    Result<PixelBufferPtr> makePixelBuffer();
    // Buffers made so far, in use or free.
    size_t allocatedCount() const;

  private:
    struct Shelf {
        std::mutex mutex;
        std::vector<std::unique_ptr<PixelBuffer>> free;
        size_t allocated = 0;
    };
    explicit PixelBufferPool(PixelBufferAttributes attributes) : attributes_(attributes) {}

    PixelBufferAttributes attributes_;
    std::shared_ptr<Shelf> shelf_ = std::make_shared<Shelf>();
};

// A picture in memory that is drawn into pixel buffers; it does not own its pixels.
struct ImageFrame {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
    PixelFormat pixelFormat = PixelFormat::rgba;
    // Row 0 is the bottom row (as read back from a GPU framebuffer).
    bool bottomUp = false;

    static ImageFrame of(const PixelBuffer& buffer);
};

// Draws the image into the buffer, converting the pixel layout, turning a bottom-up image
// upright and scaling it to the buffer's size.
Status drawImage(const ImageFrame& image, PixelBuffer& target);

}  // namespace platform::media
