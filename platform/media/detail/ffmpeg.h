#pragma once
// FFmpeg glue shared by the movie layer's sources; never included by a public header.

#include <filesystem>
#include <string>

#include "platform/base/error.h"
#include "platform/base/result.h"
#include "platform/ffmpeg/ffmpeg.h"
#include "platform/media/format_description.h"
#include "platform/media/media_types.h"
#include "platform/media/sample_buffer.h"

namespace platform::media {

struct FormatDescription::Native {
    ffmpeg::CodecParametersPtr parameters{avcodec_parameters_alloc()};
    AVRational timeBase{1, 1};  // of the track the description came from
};

struct StoredPacket {
    ffmpeg::PacketPtr packet{av_packet_alloc()};
    AVRational timeBase{1, 1};
};

// A decoded picture as the decoder made it: a reference to the decoder's frame (its planes
// stay in the decoder's pool until the last reference goes).
struct DecodedPicture {
    ffmpeg::FramePtr frame{av_frame_alloc()};
};

namespace detail {

// The owning pointers of the shared FFmpeg glue (platform/ffmpeg).
using ffmpeg::CodecParametersPtr;
using ffmpeg::CodecPtr;
using ffmpeg::FifoPtr;
using ffmpeg::FramePtr;
using ffmpeg::InputPtr;
using ffmpeg::PacketPtr;
using ffmpeg::ResamplerPtr;
using ffmpeg::ScalerPtr;

// Silences the libraries' own console output (errors travel as values); called by every
// entry point.
using ffmpeg::quietLogs;

using ffmpeg::describe;
// A media error: "<what>: <FFmpeg's text>", with FFmpeg's code.
Error mediaError(const std::string& what, int code);

// AV_PIX_FMT_NONE for the depth formats.
AVPixelFormat avPixelFormat(image::PixelFormat format);
MediaType mediaTypeOf(AVMediaType type);

// A time in a stream's time base, and back.
MediaTime timeOf(int64_t value, AVRational timeBase);
int64_t valueIn(const MediaTime& time, AVRational timeBase);

// A description that owns a copy of the parameters.
FormatDescription describeParameters(const AVCodecParameters* parameters, AVRational timeBase);

}  // namespace detail
}  // namespace platform::media

namespace platform::media::detail {

// Opens a media file and reads what its streams are.
Result<InputPtr> openInput(const std::filesystem::path& url);

}  // namespace platform::media::detail
