#include "platform/media/sample_buffer.h"

#include "platform/media/detail/ffmpeg.h"

namespace platform::media {

std::shared_ptr<SampleBuffer> SampleBuffer::makeImage(image::PixelBufferPtr image,
                                                      MediaTime presentationTime,
                                                      MediaTime duration,
                                                      std::optional<FormatDescription> format) {
    std::shared_ptr<SampleBuffer> sample(new SampleBuffer());
    sample->image_ = std::move(image);
    sample->presentationTime_ = presentationTime;
    sample->decodeTime_ = presentationTime;
    sample->duration_ = duration;
    sample->format_ = std::move(format);
    return sample;
}

std::shared_ptr<SampleBuffer> SampleBuffer::makeAudio(AudioSamples samples,
                                                      MediaTime presentationTime,
                                                      std::optional<FormatDescription> format) {
    std::shared_ptr<SampleBuffer> sample(new SampleBuffer());
    if (samples.sampleRate > 0) sample->duration_ = {samples.frameCount(), samples.sampleRate};
    sample->audio_ = std::move(samples);
    sample->presentationTime_ = presentationTime;
    sample->decodeTime_ = presentationTime;
    sample->format_ = std::move(format);
    return sample;
}

std::shared_ptr<SampleBuffer> SampleBuffer::makePacket(std::shared_ptr<Packet> packet,
                                                       FormatDescription format) {
    std::shared_ptr<SampleBuffer> sample(new SampleBuffer());
    const AVPacket* raw = packet->packet;
    if (raw->pts != AV_NOPTS_VALUE)
        sample->presentationTime_ = detail::timeOf(raw->pts, packet->timeBase);
    sample->decodeTime_ = raw->dts != AV_NOPTS_VALUE ? detail::timeOf(raw->dts, packet->timeBase)
                                                     : sample->presentationTime_;
    if (raw->duration > 0) sample->duration_ = detail::timeOf(raw->duration, packet->timeBase);
    sample->packet_ = std::move(packet);
    sample->format_ = std::move(format);
    return sample;
}

size_t SampleBuffer::dataSize() const {
    return packet_ ? static_cast<size_t>(packet_->packet->size) : 0;
}

}  // namespace platform::media
