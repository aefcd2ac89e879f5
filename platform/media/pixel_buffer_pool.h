#pragma once
// PixelBufferPool: hands out pixel buffers (platform/image) of one size and format for reuse.
// A buffer taken from a pool goes back to it, its attachments cleared, when its last holder
// lets go, so a steady stream of frames allocates only as many buffers as are in flight at
// once. A buffer's pixels are whatever its last user left (or uncleared memory when it is
// new): its taker writes every pixel. Safe from any thread.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/result.h"
#include "platform/image/pixel_buffer.h"
#include "platform/media/media_types.h"

namespace platform::media {

class PixelBufferPool {
  public:
    // Fails for a size that is not positive.
    static Result<std::shared_ptr<PixelBufferPool>> make(PixelBufferAttributes attributes);

    const PixelBufferAttributes& attributes() const { return attributes_; }
    // A free buffer of the pool, or a new one; fails only when memory runs out.
    Result<image::PixelBufferPtr> makePixelBuffer();
    // Buffers made so far, in use or free.
    size_t allocatedCount() const;

  private:
    struct Shelf {
        std::mutex mutex;
        std::vector<image::PixelBufferPtr> free;
        size_t allocated = 0;
    };
    explicit PixelBufferPool(PixelBufferAttributes attributes) : attributes_(attributes) {}

    PixelBufferAttributes attributes_;
    std::shared_ptr<Shelf> shelf_ = std::make_shared<Shelf>();
};

// Draws the pixels into the buffer, converting between the 32-bit layouts (BGRA, ARGB, RGBA),
// turning bottom-up rows upright and scaling to the buffer's size.
Status drawImage(const image::PixelView& image, image::PixelBuffer& target);

}  // namespace platform::media
