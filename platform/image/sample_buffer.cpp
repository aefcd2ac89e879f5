/*
 * Builds samples and keeps their times consistent. The decode time follows the presentation time
 * until setDecodeTimeStamp() separates them, and audio derives its duration from its frame count.
 * Attachments here are a plain map without a lock.
 */
#include "platform/image/sample_buffer.h"

namespace platform::image {

SampleBufferPtr SampleBuffer::makeImage(PixelBufferPtr image, MediaTime presentationTime,
                                        MediaTime duration) {
    auto sample = std::make_shared<SampleBuffer>();
    sample->image_ = std::move(image);
    // Goes through the setter so that the decode time is set to the same value.
    sample->setPresentationTimeStamp(presentationTime);
    sample->duration_ = duration;
    return sample;
}

SampleBufferPtr SampleBuffer::makeAudio(AudioSamples samples, MediaTime presentationTime) {
    auto sample = std::make_shared<SampleBuffer>();
    sample->setAudioSamples(std::move(samples));
    sample->setPresentationTimeStamp(presentationTime);
    return sample;
}

// Once decodeTimeApart_ is set, later presentation times leave the decode time alone.
void SampleBuffer::setPresentationTimeStamp(MediaTime time) {
    presentationTime_ = time;
    if (!decodeTimeApart_) decodeTime_ = time;
}

void SampleBuffer::setDecodeTimeStamp(MediaTime time) {
    decodeTime_ = time;
    decodeTimeApart_ = true;
}

void SampleBuffer::setAudioSamples(AudioSamples samples) {
    // For example, 1024 frames at 48000 Hz give a duration of {1024, 48000}. With no rate, the
    // previous duration is kept.
    if (samples.sampleRate > 0) duration_ = {samples.frameCount(), samples.sampleRate};
    audio_ = std::move(samples);
}

const AttachmentValue* SampleBuffer::attachment(const std::string& key) const {
    auto found = attachments_.find(key);
    return found == attachments_.end() ? nullptr : &found->second;
}

void SampleBuffer::setAttachment(const std::string& key, AttachmentValue value) {
    attachments_[key] = std::move(value);
}

}  // namespace platform::image
