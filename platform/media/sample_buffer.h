#pragma once
// SampleBuffer: one unit of media with its times. It holds a decoded picture (a pixel
// buffer of platform/image), decoded sound (interleaved float samples) or a stored packet exactly
// as the file had it (for passing a track through unchanged).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/image/pixel_buffer.h"
#include "platform/media/format_description.h"
#include "platform/media/media_types.h"

namespace platform::media {

struct AudioSamples {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> interleaved;  // frameCount() × channels values in -1…1

    int64_t frameCount() const { return channels > 0 ? int64_t(interleaved.size()) / channels : 0; }
};

class SampleBuffer {
  public:
    struct Packet;  // a stored packet, for this layer's own files

    static std::shared_ptr<SampleBuffer> makeImage(
        image::PixelBufferPtr image, MediaTime presentationTime,
        MediaTime duration = MediaTime::invalid(),
        std::optional<FormatDescription> format = std::nullopt);
    static std::shared_ptr<SampleBuffer> makeAudio(
        AudioSamples samples, MediaTime presentationTime,
        std::optional<FormatDescription> format = std::nullopt);
    static std::shared_ptr<SampleBuffer> makePacket(std::shared_ptr<Packet> packet,
                                                    FormatDescription format);

    MediaTime presentationTimeStamp() const { return presentationTime_; }
    MediaTime decodeTimeStamp() const { return decodeTime_; }
    MediaTime duration() const { return duration_; }

    // The decoded picture, or none.
    const image::PixelBufferPtr& imageBuffer() const { return image_; }
    // The decoded sound, or none.
    const AudioSamples* audioSamples() const { return audio_ ? &*audio_ : nullptr; }
    // The stored packet, or none.
    const Packet* packet() const { return packet_.get(); }
    // The format of the samples: of a stored packet as the file has it, of decoded samples
    // as they were decoded.
    const std::optional<FormatDescription>& formatDescription() const { return format_; }
    // Bytes of a stored packet.
    size_t dataSize() const;

  private:
    SampleBuffer() = default;

    MediaTime presentationTime_;
    MediaTime decodeTime_;
    MediaTime duration_;
    image::PixelBufferPtr image_;
    std::optional<AudioSamples> audio_;
    std::shared_ptr<Packet> packet_;
    std::optional<FormatDescription> format_;
};

using SampleBufferPtr = std::shared_ptr<SampleBuffer>;

}  // namespace platform::media
