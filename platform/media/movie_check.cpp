/*
 * Checks a movie in two passes over one opened input. The first pass walks the streams and builds
 * a CheckedTrack for each video or audio stream, plus a TrackState keyed by stream index that
 * holds a decoder only when the depth asks for one. The second pass demuxes every packet, counts
 * it and widens its track's end time, and feeds it to that track's decoder if there is one.
 * Finally each decoder is drained and each track's packet count is compared with what its stream
 * promises.
 */
#include "platform/media/movie_check.h"

#include <algorithm>
#include <map>

#include "platform/media/detail/ffmpeg.h"

namespace platform::media {

using namespace detail;

namespace {

struct TrackState {
    // A position rather than a pointer, because check.tracks grows by push_back while states are
    // still being made.
    size_t index = 0;  // into MovieCheck::tracks
    CodecPtr decoder;
    FramePtr frame{av_frame_alloc()};
};

std::string trackName(const std::filesystem::path& file, const CheckedTrack& track) {
    return file.filename().string() + ": its " + std::string(toString(track.mediaType)) + " track";
}

// Sends one packet (null: the end) and takes every frame that is ready.
Status decode(TrackState& state, const AVPacket* packet, const std::string& what) {
    // AVERROR_EOF on sending means the decoder already has its end, so it is not a failure and the
    // receive loop still runs.
    if (int code = avcodec_send_packet(state.decoder.get(), packet);
        code < 0 && code != AVERROR_EOF)
        return fail(mediaError(what + " does not decode", code));
    while (true) {
        int code = avcodec_receive_frame(state.decoder.get(), state.frame.get());
        // EAGAIN means the decoder wants more input; EOF means it is fully drained after the null
        // packet. Both end this call successfully.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return {};
        if (code < 0) return fail(mediaError(what + " does not decode", code));
        // A frame that decoded but carries error flags still counts as damage.
        if (state.frame->decode_error_flags != 0) return fail(Error(what + " has a damaged frame"));
        // Frames are only inspected, never kept, so the one frame is cleared for the next receive.
        av_frame_unref(state.frame.get());
    }
}

}  // namespace

const CheckedTrack* MovieCheck::firstTrack(MediaType type) const {
    auto found = std::find_if(tracks.begin(), tracks.end(), [type](const CheckedTrack& track) {
        return track.mediaType == type;
    });
    return found == tracks.end() ? nullptr : &*found;
}

Result<MovieCheck> checkMovie(const std::filesystem::path& file, CheckDepth depth) {
    auto opened = openInput(file);
    if (!opened) return fail(opened.error());
    AVFormatContext* input = opened->get();

    MovieCheck check;
    std::map<int, TrackState> states;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        // Subtitle and data streams get no track and no state, and their packets are dropped in
        // the read loop.
        if (parameters->codec_type != AVMEDIA_TYPE_VIDEO &&
            parameters->codec_type != AVMEDIA_TYPE_AUDIO) {
            continue;
        }
        CheckedTrack track;
        track.mediaType = mediaTypeOf(parameters->codec_type);
        track.codec = avcodec_get_name(parameters->codec_id);
        track.width = parameters->width;
        track.height = parameters->height;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        const std::string what = trackName(file, track);
        // This runs at every depth, so a demux-only check still fails when no decoder exists for
        // the codec.
        if (!codec) return fail(Error(what + " (" + track.codec + ") has no decoder"));
        TrackState state;
        state.index = check.tracks.size();
        // For example, at soundDecoded a file with one video and one audio track gets a decoder
        // for the audio track only.
        if (depth == CheckDepth::decoded ||
            (depth == CheckDepth::soundDecoded && track.mediaType == MediaType::audio)) {
            auto decoder = ffmpeg::openDecoder(parameters, /*threads=*/0);
            // Only a failure at the open step reports FFmpeg's code; a failure at an earlier step
            // gets a plain message.
            if (!decoder && decoder.error().step != ffmpeg::DecoderFailure::Step::open)
                return fail(Error(what + ": cannot make its decoder"));
            if (!decoder)
                return fail(mediaError(what + ": cannot open its decoder", decoder.error().code));
            state.decoder = std::move(decoder).value();
        }
        check.tracks.push_back(track);
        states.emplace(static_cast<int>(i), std::move(state));
    }
    if (check.tracks.empty())
        return fail(Error(file.filename().string() + " has no picture or sound"));

    PacketPtr packet(av_packet_alloc());
    while (true) {
        int code = av_read_frame(input, packet.get());
        if (code == AVERROR_EOF) break;
        if (code < 0) return fail(mediaError(file.filename().string() + " cannot be read", code));
        auto found = states.find(packet->stream_index);
        if (found == states.end()) {
            av_packet_unref(packet.get());
            continue;
        }
        auto& state = found->second;
        auto& track = check.tracks[state.index];
        const std::string what = trackName(file, track);
        if (packet->flags & AV_PKT_FLAG_CORRUPT) return fail(Error(what + " has a damaged packet"));
        const AVRational base = input->streams[packet->stream_index]->time_base;
        if (packet->pts != AV_NOPTS_VALUE) {
            // The end is the packet's start plus its duration, with a negative duration treated as
            // 0. For example, pts 90000 and duration 3000 in a 1/90000 base end at 1.0333 s. The
            // maximum is kept because packets arrive in decode order, which can differ from
            // presentation order.
            const double end =
                static_cast<double>(packet->pts + std::max<int64_t>(packet->duration, 0)) *
                av_q2d(base);
            track.endSeconds = std::max(track.endSeconds, end);
        }
        ++track.packets;
        auto decoded = state.decoder ? decode(state, packet.get(), what) : Status();
        // Unreffed before the error is checked, so the packet is released on both paths before the
        // next read reuses it.
        av_packet_unref(packet.get());
        if (!decoded) return fail(decoded.error());
    }
    for (auto& [streamIndex, state] : states) {
        const auto& track = check.tracks[state.index];
        const std::string what = trackName(file, track);
        // A null packet flushes the frames the decoder still holds, so a damaged final frame is
        // caught too.
        if (auto decoded = state.decoder ? decode(state, nullptr, what) : Status(); !decoded)
            return fail(decoded.error());
        const int64_t promised = input->streams[streamIndex]->nb_frames;
        // nb_frames of 0 means the stream promises no count and the check is skipped. For example,
        // 300 packets read of 480 promised fails as cut short.
        if (promised > 0 && track.packets < promised) {
            return fail(Error(what + " ends after " + std::to_string(track.packets) + " of its " +
                              std::to_string(promised) + " packets (the file is cut short)"));
        }
        if (track.packets == 0) return fail(Error(what + " is empty"));
    }
    return check;
}

}  // namespace platform::media
