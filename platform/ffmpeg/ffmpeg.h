#pragma once
// The FFmpeg set-up every layer that reads or writes movies needs, written once: owning
// pointers that free each FFmpeg object the one right way, opening a file with its streams
// read, opening the decoder of a stream, FFmpeg's error text.
//
// Private to the layers that link it (platform_media, platform_capture, platform_ui_media,
// each PRIVATE): never included by a public header, so FFmpeg's types stay behind them.
//
//   ffmpeg::quietLogs();
//   auto input = ffmpeg::openInput(path);
//   if (!input) return fail("cannot open " + path.string() + ": " +
//                           ffmpeg::describe(input.error().code));
//   auto video = ffmpeg::openBestDecoder(input->get(), AVMEDIA_TYPE_VIDEO, /*threads=*/2);
//   if (!video) ...                        // FFmpeg's code
//   if (video->stream < 0) ...             // the file has no such stream
//
// Failures are FFmpeg's codes (negative AVERROR values), as values. Any thread; an object is
// used by one thread at a time, as FFmpeg asks.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/base/result.h"

namespace platform::ffmpeg {

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ScalerFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct ResamplerFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct ParametersFree {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
// An opened input (avformat_open_input); an output context is freed with avformat_free_context.
struct InputFree {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputFree>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, ParametersFree>;

// Silences FFmpeg's own console output once for the process (errors travel as values).
void quietLogs();

// FFmpeg's text for one of its codes.
std::string describe(int code);

// Why openInput failed: at opening the file, or at reading what its streams are.
struct InputFailure {
    bool streamsUnread = false;  // the file opened, its streams did not read
    int code = 0;                // FFmpeg's
};

// Opens a media file and reads what its streams are. Leaves FFmpeg's logging as it is.
Result<InputPtr, InputFailure> openInput(const std::filesystem::path& path);

// Why openDecoder failed: FFmpeg has no decoder for the codec (find), the decoder could not be
// made or set up from the parameters (setUp), or it did not open (open).
struct DecoderFailure {
    enum class Step { find, setUp, open };
    Step step = Step::find;
    int code = 0;  // FFmpeg's; AVERROR(ENOMEM) when the context could not be made
};

// Opens the decoder of a stream's codec, set up from the stream's parameters. `threads` sets
// FFmpeg's thread count (0: as many as FFmpeg chooses; none: FFmpeg's default of one);
// `packetTimeBase`, the time base of the packets it will be given.
Result<CodecPtr, DecoderFailure> openDecoder(
    const AVCodecParameters* parameters, std::optional<int> threads = std::nullopt,
    std::optional<AVRational> packetTimeBase = std::nullopt);

// The opened decoder of the input's best stream of `type`, and that stream's index; stream -1
// and no decoder when the input has no such stream (or no decoder for it).
struct Decoder {
    CodecPtr context;
    int stream = -1;
};

// Opens the decoder of the best stream of `type` (openDecoder), with `threads` threads (0:
// FFmpeg's default of one). Fails with FFmpeg's code (AVERROR(ENOMEM) when the context cannot
// be made).
Result<Decoder, int> openBestDecoder(AVFormatContext* input, AVMediaType type, int threads = 0);

}  // namespace platform::ffmpeg
