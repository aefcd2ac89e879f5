#pragma once
// The movie layer's samples are the image layer's SampleBuffer (platform/image/sample_buffer.h).
// What a reader knows beyond the picture or the sound rides along as the sample's extension:
// the format of the track, for passing a track through unchanged the packet exactly as the
// file had it, and for re-encoding a picture as it was decoded the decoder's own picture (YUV
// as stored, no pixel buffer). These functions make such samples and read those parts back;
// samples made elsewhere (a camera's) simply have none of them.

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/image/sample_buffer.h"
#include "platform/media/format_description.h"
#include "platform/media/media_types.h"

namespace platform::media {

struct StoredPacket;    // a packet as a file stores it; this layer's own
struct DecodedPicture;  // a picture as the decoder made it; this layer's own

image::SampleBufferPtr makeImageSample(image::PixelBufferPtr image, MediaTime presentationTime,
                                       MediaTime duration, std::optional<FormatDescription> format);
image::SampleBufferPtr makeAudioSample(image::AudioSamples samples, MediaTime presentationTime,
                                       std::optional<FormatDescription> format);
image::SampleBufferPtr makePacketSample(std::shared_ptr<StoredPacket> packet,
                                        FormatDescription format);
// A sample without a pixel buffer that carries the decoder's picture; a video writer input
// encodes it as it is when its encoder takes that size and layout, else converts it once.
image::SampleBufferPtr makeDecodedPictureSample(std::shared_ptr<DecodedPicture> picture,
                                                MediaTime presentationTime, MediaTime duration,
                                                std::optional<FormatDescription> format);

// The format of the samples: of a stored packet as the file has it, of decoded samples as
// they were decoded; none when the sample carries none.
const std::optional<FormatDescription>& formatDescription(const image::SampleBuffer& sample);
// The stored packet, or none.
const StoredPacket* storedPacket(const image::SampleBuffer& sample);
// The decoder's picture, or none.
const DecodedPicture* decodedPicture(const image::SampleBuffer& sample);
// Bytes of a stored packet; 0 without one.
size_t storedPacketSize(const image::SampleBuffer& sample);

}  // namespace platform::media
