/*
 * Builds movie-layer samples on top of the image layer's SampleBuffer and reads their extras back.
 * Each maker first creates the sample, then passes any packet, decoded picture or format it has to
 * extend, which attaches one MovieExtension holding them. Each reader finds that extension with
 * dynamic_cast. When the sample has no extension, or has one of another type, the reader returns
 * an empty result, so samples from other sources pass through with nothing to report.
 */
#include "platform/media/sample_buffer.h"

#include "platform/media/detail/ffmpeg.h"

namespace platform::media {

namespace {

// The sample's extension for this layer. It holds shared ownership of the packet and the picture,
// so they stay alive while this extension does.
struct MovieExtension : image::SampleBuffer::Extension {
    std::shared_ptr<StoredPacket> packet;
    std::shared_ptr<DecodedPicture> picture;
    std::optional<FormatDescription> format;
};

// Returns null both when the sample has no extension and when its extension is some other type,
// because dynamic_cast yields null on a mismatch.
const MovieExtension* movieExtension(const image::SampleBuffer& sample) {
    return dynamic_cast<const MovieExtension*>(sample.extension().get());
}

void extend(image::SampleBuffer& sample, std::shared_ptr<StoredPacket> packet,
            std::optional<FormatDescription> format,
            std::shared_ptr<DecodedPicture> picture = nullptr) {
    // With nothing to carry, no extension is made and setExtension is not called, so every reader
    // below reports none for this sample.
    if (!packet && !format && !picture) return;
    auto extension = std::make_shared<MovieExtension>();
    extension->packet = std::move(packet);
    extension->picture = std::move(picture);
    extension->format = std::move(format);
    sample.setExtension(std::move(extension));
}

}  // namespace

image::SampleBufferPtr makeImageSample(image::PixelBufferPtr image, MediaTime presentationTime,
                                       MediaTime duration,
                                       std::optional<FormatDescription> format) {
    auto sample = image::SampleBuffer::makeImage(std::move(image), presentationTime, duration);
    extend(*sample, nullptr, std::move(format));
    return sample;
}

image::SampleBufferPtr makeAudioSample(image::AudioSamples samples, MediaTime presentationTime,
                                       std::optional<FormatDescription> format) {
    auto sample = image::SampleBuffer::makeAudio(std::move(samples), presentationTime);
    extend(*sample, nullptr, std::move(format));
    return sample;
}

image::SampleBufferPtr makePacketSample(std::shared_ptr<StoredPacket> packet,
                                        FormatDescription format) {
    auto sample = std::make_shared<image::SampleBuffer>();
    // Each timestamp is set only when the file gave one. AV_NOPTS_VALUE marks an absent pts or
    // dts, and a duration of 0 or less counts as unknown. Values are converted out of the packet's
    // own time base.
    const AVPacket* raw = packet->packet.get();
    if (raw->pts != AV_NOPTS_VALUE)
        sample->setPresentationTimeStamp(detail::timeOf(raw->pts, packet->timeBase));
    if (raw->dts != AV_NOPTS_VALUE)
        sample->setDecodeTimeStamp(detail::timeOf(raw->dts, packet->timeBase));
    if (raw->duration > 0) sample->setDuration(detail::timeOf(raw->duration, packet->timeBase));
    extend(*sample, std::move(packet), std::move(format));
    return sample;
}

image::SampleBufferPtr makeDecodedPictureSample(std::shared_ptr<DecodedPicture> picture,
                                                MediaTime presentationTime, MediaTime duration,
                                                std::optional<FormatDescription> format) {
    // This is an image sample with a null pixel buffer; the picture travels only in the extension.
    auto sample = image::SampleBuffer::makeImage(nullptr, presentationTime, duration);
    extend(*sample, nullptr, std::move(format), std::move(picture));
    return sample;
}

const std::optional<FormatDescription>& formatDescription(const image::SampleBuffer& sample) {
    // A function-local static empty optional lets this return a reference in every case without
    // pointing at a temporary.
    static const std::optional<FormatDescription> none;
    const MovieExtension* extension = movieExtension(sample);
    return extension ? extension->format : none;
}

const StoredPacket* storedPacket(const image::SampleBuffer& sample) {
    const MovieExtension* extension = movieExtension(sample);
    return extension ? extension->packet.get() : nullptr;
}

const DecodedPicture* decodedPicture(const image::SampleBuffer& sample) {
    const MovieExtension* extension = movieExtension(sample);
    return extension ? extension->picture.get() : nullptr;
}

size_t storedPacketSize(const image::SampleBuffer& sample) {
    const StoredPacket* packet = storedPacket(sample);
    // AVPacket's size is an int; it is cast here, and a sample without a packet reports 0.
    return packet ? static_cast<size_t>(packet->packet->size) : 0;
}

}  // namespace platform::media
