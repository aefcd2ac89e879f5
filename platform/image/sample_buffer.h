#pragma once
// SampleBuffer: one unit of media with its times, as the camera delivers it and the movie
// layer reads and writes it. It holds a decoded picture (a pixel buffer), decoded sound
// (interleaved float samples) or neither, attachments (named values such as the camera's
// intrinsic matrix), and an extension a layer above may add for its own purposes (the movie
// layer keeps a stored packet and the track's format there). It lives here, below capture and
// media, so one type travels between them.
//
// A sample is filled in by its maker and then shared read-only (SampleBufferPtr); its pixel
// buffer may be read from any thread.
//
//   auto sample = SampleBuffer::makeImage(buffer, MediaTime{12, 30});
//   writerInput->append(sample);

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/media_time.h"
#include "platform/image/pixel_buffer.h"

namespace platform::image {

struct AudioSamples {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> interleaved;  // frameCount() × channels values in -1…1

    int64_t frameCount() const { return channels > 0 ? int64_t(interleaved.size()) / channels : 0; }
};

class SampleBuffer;
using SampleBufferPtr = std::shared_ptr<SampleBuffer>;

class SampleBuffer {
  public:
    // What a layer above keeps with a sample; opaque here.
    struct Extension {
        virtual ~Extension() = default;
    };

    // No picture, no sound, invalid times.
    SampleBuffer() = default;
    // A picture at a time; the decode time is the presentation time.
    static SampleBufferPtr makeImage(PixelBufferPtr image, MediaTime presentationTime,
                                     MediaTime duration = MediaTime::invalid());
    // Sound at a time; its duration follows from its frames and rate.
    static SampleBufferPtr makeAudio(AudioSamples samples, MediaTime presentationTime);

    MediaTime presentationTimeStamp() const { return presentationTime_; }
    MediaTime decodeTimeStamp() const { return decodeTime_; }
    MediaTime duration() const { return duration_; }
    // Sets the presentation time and, unless set apart, the decode time with it.
    void setPresentationTimeStamp(MediaTime time);
    void setDecodeTimeStamp(MediaTime time);
    void setDuration(MediaTime duration) { duration_ = duration; }

    // The decoded picture, or none.
    const PixelBufferPtr& imageBuffer() const { return image_; }
    void setImageBuffer(PixelBufferPtr image) { image_ = std::move(image); }
    // The decoded sound, or none.
    const AudioSamples* audioSamples() const { return audio_ ? &*audio_ : nullptr; }
    void setAudioSamples(AudioSamples samples);

    const Attributes& attachments() const { return attachments_; }
    // The attachment of that key, or none.
    const AttachmentValue* attachment(const std::string& key) const;
    void setAttachment(const std::string& key, AttachmentValue value);

    const std::shared_ptr<const Extension>& extension() const { return extension_; }
    void setExtension(std::shared_ptr<const Extension> extension) {
        extension_ = std::move(extension);
    }

  private:
    MediaTime presentationTime_;
    MediaTime decodeTime_;
    bool decodeTimeApart_ = false;
    MediaTime duration_;
    PixelBufferPtr image_;
    std::optional<AudioSamples> audio_;
    Attributes attachments_;
    std::shared_ptr<const Extension> extension_;
};

}  // namespace platform::image
