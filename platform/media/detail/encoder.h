#pragma once
// Encoders behind the writer's inputs: pictures to H.264 (x264), sound to AAC.

#include <functional>
#include <memory>

#include "platform/base/result.h"
#include "platform/media/detail/ffmpeg.h"

namespace platform::media::detail {

class Encoder {
  public:
    // Receives each packet, in the encoder's time base with its duration set, and takes
    // its reference.
    using Sink = std::function<Status(AVPacket*)>;

    virtual ~Encoder() = default;
    virtual const AVCodecContext* context() const = 0;
    virtual bool accepts(const image::SampleBuffer& sample) const = 0;
    // `relativeTime`: the sample's time since the session start.
    virtual Status encode(const image::SampleBuffer& sample, const MediaTime& relativeTime,
                          const Sink& sink) = 0;
    // Drains what the encoder still holds.
    virtual Status flush(const Sink& sink) = 0;
};

bool canEncode(const VideoSettings& settings);
bool canEncode(const AudioSettings& settings);
Result<std::unique_ptr<Encoder>> makeVideoEncoder(const VideoSettings& settings, int32_t timeScale);
Result<std::unique_ptr<Encoder>> makeAudioEncoder(const AudioSettings& settings);

}  // namespace platform::media::detail
