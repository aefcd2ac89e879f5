#pragma once
// PixelBufferAdaptor: feeds pictures to a video writer input from a pool of pixel buffers
// of the given attributes. The pool exists once the writer has started writing.

#include <memory>

#include "platform/media/movie_writer_input.h"
#include "platform/media/pixel_buffer_pool.h"

namespace platform::media {

class PixelBufferAdaptor {
  public:
    PixelBufferAdaptor(MovieWriterInputPtr input, PixelBufferAttributes attributes);

    const MovieWriterInputPtr& input() const { return input_; }
    const PixelBufferAttributes& attributes() const { return attributes_; }
    // None until the input's writer is writing.
    std::shared_ptr<PixelBufferPool> pixelBufferPool() const;
    // Appends the picture at the time (see MovieWriterInput::append).
    bool append(image::PixelBufferPtr buffer, MediaTime presentationTime);

  private:
    MovieWriterInputPtr input_;
    PixelBufferAttributes attributes_;
    std::shared_ptr<PixelBufferPool> pool_;
};

}  // namespace platform::media
