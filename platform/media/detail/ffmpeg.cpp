/*
 * Converts between this layer's types and FFmpeg's: pixel formats, media types, time values and
 * codec parameters. It also wraps FFmpeg failure codes into Errors. Times cross in both directions
 * through timeOf() and valueIn(), which take the stream's time base.
 */
#include "platform/media/detail/ffmpeg.h"

extern "C" {
#include <libavutil/error.h>
}

namespace platform::media::detail {

// Joins the caller's words with FFmpeg's text for the code and keeps the code itself.
Error mediaError(const std::string& what, int code) {
    return Error("media", code, what + ": " + describe(code));
}

// NV12 has the same luma plane and interleaved Cb Cr plane as yCbCr420BiPlanar.
AVPixelFormat avPixelFormat(image::PixelFormat format) {
    switch (format) {
        case image::PixelFormat::bgra32:
            return AV_PIX_FMT_BGRA;
        case image::PixelFormat::argb32:
            return AV_PIX_FMT_ARGB;
        case image::PixelFormat::rgba32:
            return AV_PIX_FMT_RGBA;
        case image::PixelFormat::oneComponent8:
            return AV_PIX_FMT_GRAY8;
        case image::PixelFormat::yCbCr420BiPlanar:
            return AV_PIX_FMT_NV12;
        case image::PixelFormat::depthFloat16:
        case image::PixelFormat::depthFloat32:
            return AV_PIX_FMT_NONE;
    }
    return AV_PIX_FMT_NONE;
}

// Any other stream type, including unknown ones, maps to data.
MediaType mediaTypeOf(AVMediaType type) {
    switch (type) {
        case AVMEDIA_TYPE_VIDEO:
            return MediaType::video;
        case AVMEDIA_TYPE_AUDIO:
            return MediaType::audio;
        case AVMEDIA_TYPE_SUBTITLE:
            return MediaType::subtitle;
        default:
            return MediaType::data;
    }
}

// A 1/N base is kept exactly: 180000 in 1/90000 gives {180000, 90000}. For 1001/30000, a value of
// 3 is 0.1001 s and becomes {100100, 1000000}.
MediaTime timeOf(int64_t value, AVRational timeBase) {
    if (value == AV_NOPTS_VALUE || timeBase.den <= 0) return MediaTime::invalid();
    if (timeBase.num == 1) return {value, timeBase.den};
    // Rare: a time base like 1001/30000; keep microsecond precision.
    return {av_rescale_q(value, timeBase, AVRational{1, 1000000}), 1000000};
}

// Rounds to the nearest tick, with halves away from zero. For example, {1, 30} into 1/44100 gives
// 1470. INT64_MIN and INT64_MAX pass through unscaled.
int64_t valueIn(const MediaTime& time, AVRational timeBase) {
    if (!time.isValid()) return AV_NOPTS_VALUE;
    return av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, timeBase,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// The description owns its own copy, so it outlives the stream it was taken from.
FormatDescription describeParameters(const AVCodecParameters* parameters, AVRational timeBase) {
    auto native = std::make_shared<FormatDescription::Native>();
    avcodec_parameters_copy(native->parameters.get(), parameters);
    native->timeBase = timeBase;
    return FormatDescription(std::move(native));
}

// streamsUnread separates a file that opened but whose stream information could not be read from
// one that could not be opened.
Result<InputPtr> openInput(const std::filesystem::path& url) {
    quietLogs();
    auto input = ffmpeg::openInput(url);
    if (!input) {
        const auto& failure = input.error();
        return fail(mediaError(failure.streamsUnread ? "cannot read the tracks of " + url.string()
                                                     : "cannot open " + url.string(),
                               failure.code));
    }
    return std::move(*input);
}

}  // namespace platform::media::detail
