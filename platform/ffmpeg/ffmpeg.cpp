#include "platform/ffmpeg/ffmpeg.h"

#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace platform::ffmpeg {

void quietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

Result<InputPtr, InputFailure> openInput(const std::filesystem::path& path) {
    AVFormatContext* raw = nullptr;
    if (int code = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); code < 0)
        return fail(InputFailure{false, code});
    InputPtr input(raw);
    if (int code = avformat_find_stream_info(input.get(), nullptr); code < 0)
        return fail(InputFailure{true, code});
    return input;
}

Result<Decoder, int> openBestDecoder(AVFormatContext* input, AVMediaType type, int threads) {
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(input, type, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return Decoder{};
    Decoder decoder;
    decoder.context.reset(avcodec_alloc_context3(codec));
    if (!decoder.context) return fail(AVERROR(ENOMEM));
    int code =
        avcodec_parameters_to_context(decoder.context.get(), input->streams[stream]->codecpar);
    if (code < 0) return fail(code);
    if (threads > 0) decoder.context->thread_count = threads;
    if ((code = avcodec_open2(decoder.context.get(), codec, nullptr)) < 0) return fail(code);
    decoder.stream = stream;
    return decoder;
}

}  // namespace platform::ffmpeg
