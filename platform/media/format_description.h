#pragma once
// FormatDescription: what the samples of a track are (kind, codec, picture size or sound
// layout), as a reader finds it in a file and as a writer needs it to pass samples through.

#include <memory>
#include <string>

#include "platform/media/media_types.h"

namespace platform::media {

class FormatDescription {
  public:
    struct Native;  // the codec parameters, for this layer's own files
    explicit FormatDescription(std::shared_ptr<const Native> native) : native_(std::move(native)) {}

    MediaType mediaType() const;
    std::string codecName() const;  // "h264", "aac"
    int width() const;              // video; 0 otherwise
    int height() const;
    int sampleRate() const;  // audio; 0 otherwise
    int channelCount() const;

    const Native& native() const { return *native_; }

  private:
    std::shared_ptr<const Native> native_;
};

}  // namespace platform::media
