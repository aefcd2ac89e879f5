/*
 * Ties a pool of pixel buffers to a video input. The pool is made once, at construction, but is
 * handed out only while the input's writer is writing. Each appended buffer is wrapped as a timed
 * image sample for the input.
 */
#include "platform/media/pixel_buffer_adaptor.h"

#include "platform/media/detail/writer_core.h"

namespace platform::media {

PixelBufferAdaptor::PixelBufferAdaptor(MovieWriterInputPtr input, PixelBufferAttributes attributes)
    : input_(std::move(input)), attributes_(attributes) {
    // Attributes with a non-positive size leave pool_ empty, so pixelBufferPool() then always
    // returns none.
    if (auto pool = PixelBufferPool::make(attributes_)) pool_ = std::move(*pool);
}

std::shared_ptr<PixelBufferPool> PixelBufferAdaptor::pixelBufferPool() const {
    std::shared_ptr<detail::WriterCore> core;
    {
        // core_ is read under the input's own mutex, which friend access allows; the status is
        // checked after the lock is released.
        std::lock_guard lock(input_->mutex_);
        core = input_->core_;
    }
    if (!core || core->status() != MovieWriter::Status::writing) return nullptr;
    return pool_;
}

bool PixelBufferAdaptor::append(image::PixelBufferPtr buffer, MediaTime presentationTime) {
    if (!buffer) return false;
    return input_->append(image::SampleBuffer::makeImage(std::move(buffer), presentationTime));
}

}  // namespace platform::media
