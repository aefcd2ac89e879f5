/*
 * Thin helpers over FFmpeg that open an input file and its decoders, and report each failure with
 * the step it happened at and the library's error code. Successfully opened contexts come back in
 * owning pointers.
 */
#include "platform/ffmpeg/ffmpeg.h"

#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace platform::ffmpeg {

void quietLogs() {
    static std::once_flag once;
    // The log level is set once per process, however many threads call this function.
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

std::string describe(int code) {
    // The buffer is zero-filled, so the returned text is always terminated.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

Result<InputPtr, InputFailure> openInput(const std::filesystem::path& path) {
    AVFormatContext* raw = nullptr;
    // On failure the library leaves `raw` unowned by the caller, so it is wrapped only after
    // opening succeeds.
    if (int code = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); code < 0)
        return fail(InputFailure{false, code});
    InputPtr input(raw);
    if (int code = avformat_find_stream_info(input.get(), nullptr); code < 0)
        return fail(InputFailure{true, code});
    return input;
}

Result<CodecPtr, DecoderFailure> openDecoder(const AVCodecParameters* parameters,
                                             std::optional<int> threads,
                                             std::optional<AVRational> packetTimeBase) {
    using Step = DecoderFailure::Step;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) return fail(DecoderFailure{Step::find, AVERROR_DECODER_NOT_FOUND});
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context) return fail(DecoderFailure{Step::setUp, AVERROR(ENOMEM)});
    if (int code = avcodec_parameters_to_context(context.get(), parameters); code < 0)
        return fail(DecoderFailure{Step::setUp, code});
    // The packet time base is set before opening, because the decoder reads it when it opens.
    if (packetTimeBase) context->pkt_timebase = *packetTimeBase;
    // The thread count is left alone when it is absent, so the library's default applies.
    if (threads) context->thread_count = *threads;
    if (int code = avcodec_open2(context.get(), codec, nullptr); code < 0)
        return fail(DecoderFailure{Step::open, code});
    return context;
}

Result<Decoder, int> openBestDecoder(AVFormatContext* input, AVMediaType type, int threads) {
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(input, type, -1, -1, &codec, 0);
    // Having no stream of this type is not an error: the result is an empty Decoder.
    if (stream < 0 || !codec) return Decoder{};
    // A thread count of 0 or less leaves the library's default.
    auto context = openDecoder(input->streams[stream]->codecpar,
                               threads > 0 ? std::optional<int>(threads) : std::nullopt);
    // Only the error code is passed on, and the step at which it failed is dropped.
    if (!context) return fail(context.error().code);
    return Decoder{std::move(context).value(), stream};
}

}  // namespace platform::ffmpeg
