// Pictures to H.264 with x264 or to HEVC with x265: each picture is converted to YUV 4:2:0
// (BT.709), encoded, and its packet is held until the next picture's time gives it a duration.
#include <algorithm>
#include <map>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
}

#include "platform/base/stage_timings.h"
#include "platform/media/detail/encoder.h"

namespace platform::media::detail {

namespace {

const AVCodec* encoderFor(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::h264:
            return avcodec_find_encoder_by_name("libx264");
        case VideoCodec::hevc:
            return avcodec_find_encoder_by_name("libx265");
    }
    return nullptr;
}

// x264 holds some frames per frame thread (its own copies, look-ahead and analysis), and with
// its default of one and a half threads a core they came to about 130 MB on 8 cores for a
// 720 x 1280 movie; four threads keep the movie's encoding as fast on a loaded machine.
int encoderThreads() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, 4);
}

const char* codecName(VideoCodec codec) {
    return codec == VideoCodec::hevc ? "HEVC" : "H.264";
}

class VideoEncoder final : public Encoder {
  public:
    VideoEncoder(CodecPtr context, VideoSettings settings)
        : context_(std::move(context)), settings_(std::move(settings)), frame_(av_frame_alloc()) {
        frame_->format = context_->pix_fmt;
        frame_->width = context_->width;
        frame_->height = context_->height;
        // One frame a second at the expected rate, for the last frame's duration.
        fallbackDuration_ = std::max<int64_t>(
            1,
            av_rescale_q(1, AVRational{1000, static_cast<int>(settings_.expectedFrameRate * 1000)},
                         context_->time_base));
    }

    const AVCodecContext* context() const override { return context_.get(); }

    bool accepts(const image::SampleBuffer& sample) const override {
        return sample.imageBuffer() != nullptr;
    }

    Status encode(const image::SampleBuffer& sample, const MediaTime& relativeTime,
                  const Sink& sink) override {
        const image::PixelBuffer& image = *sample.imageBuffer();
        scaler_.reset(sws_getCachedContext(scaler_.release(), image.width(), image.height(),
                                           avPixelFormat(image.format()), context_->width,
                                           context_->height, context_->pix_fmt, SWS_BILINEAR,
                                           nullptr, nullptr, nullptr));
        if (!scaler_)
            return fail(std::string("cannot convert a ") + image::pixelFormatName(image.format()) +
                        " picture");
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(scaler_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        if (!frame_->buf[0]) {
            if (int code = av_frame_get_buffer(frame_.get(), 0); code < 0) {
                return fail(mediaError("cannot make a video frame", code));
            }
        }
        // The encoder may still hold the previous picture.
        if (int code = av_frame_make_writable(frame_.get()); code < 0) {
            return fail(mediaError("cannot make a video frame", code));
        }
        const uint8_t* planes[1] = {image.baseAddress()};
        int strides[1] = {static_cast<int>(image.bytesPerRow())};
        {
            StageTimings::Scope timing("convert to YUV");
            sws_scale(scaler_.get(), planes, strides, 0, image.height(), frame_->data,
                      frame_->linesize);
        }

        int64_t pts = valueIn(relativeTime, context_->time_base);
        if (lastPts_ != AV_NOPTS_VALUE) {
            if (pts <= lastPts_) return fail("a frame's time is not after the previous frame's");
            nextPts_[lastPts_] = pts;
        }
        lastPts_ = pts;
        frame_->pts = pts;
        StageTimings::Scope timing("encode");
        if (int code = avcodec_send_frame(context_.get(), frame_.get()); code < 0) {
            return fail(mediaError("cannot encode a frame", code));
        }
        return drain(sink, false);
    }

    Status flush(const Sink& sink) override {
        if (flushed_) return {};
        flushed_ = true;
        if (int code = avcodec_send_frame(context_.get(), nullptr);
            code < 0 && code != AVERROR_EOF) {
            return fail(mediaError("cannot finish encoding", code));
        }
        return drain(sink, true);
    }

  private:
    Status drain(const Sink& sink, bool ending) {
        while (true) {
            PacketPtr packet(av_packet_alloc());
            int code = avcodec_receive_packet(context_.get(), packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) break;
            if (code < 0) return fail(mediaError("cannot encode a frame", code));
            held_.push_back(std::move(packet));
        }
        // A packet's duration is the gap to the next picture; the last picture keeps the gap
        // before it. Without durations the container drops the last frame's length.
        while (!held_.empty()) {
            AVPacket* packet = held_.front().get();
            auto next = nextPts_.find(packet->pts);
            if (next != nextPts_.end()) {
                packet->duration = next->second - packet->pts;
                lastDuration_ = packet->duration;
                nextPts_.erase(next);
            } else if (ending) {
                packet->duration = lastDuration_ > 0 ? lastDuration_ : fallbackDuration_;
            } else {
                break;
            }
            if (auto written = sink(packet); !written) return written;
            held_.erase(held_.begin());
        }
        return {};
    }

    CodecPtr context_;
    VideoSettings settings_;
    FramePtr frame_;
    ScalerPtr scaler_;
    std::vector<PacketPtr> held_;
    std::map<int64_t, int64_t> nextPts_;  // a picture's time → the next picture's time
    int64_t lastPts_ = AV_NOPTS_VALUE;
    int64_t lastDuration_ = 0;
    int64_t fallbackDuration_ = 1;
    bool flushed_ = false;
};

}  // namespace

bool canEncode(const VideoSettings& settings) {
    return settings.width > 0 && settings.height > 0 && settings.width % 2 == 0 &&
           settings.height % 2 == 0 && settings.expectedFrameRate > 0 &&
           (!settings.averageBitRate || *settings.averageBitRate > 0) &&
           encoderFor(settings.codec) != nullptr;
}

Result<std::unique_ptr<Encoder>> makeVideoEncoder(const VideoSettings& settings,
                                                  int32_t timeScale) {
    quietLogs();
    if (!canEncode(settings)) return fail("unusable video settings");
    const AVCodec* codec = encoderFor(settings.codec);
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return fail(std::string("cannot make an ") + codecName(settings.codec) + " encoder");
    context->width = settings.width;
    context->height = settings.height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1, timeScale};
    context->framerate = av_d2q(settings.expectedFrameRate, 100000);
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // MP4 keeps the parameter sets in its header
    context->color_range = AVCOL_RANGE_MPEG;
    context->colorspace = AVCOL_SPC_BT709;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->thread_count = encoderThreads();
    av_opt_set(context->priv_data, "preset", settings.preset.c_str(), 0);
    if (settings.averageBitRate) {
        context->bit_rate = *settings.averageBitRate;
    } else {
        av_opt_set_double(context->priv_data, "crf", settings.quality, 0);
    }
    if (settings.codec == VideoCodec::hevc) {
        // x265 prints its banner and statistics to the console unless told not to.
        av_opt_set(context->priv_data, "x265-params", "log-level=none", 0);
    } else {
        // Constant frame rate: the stream's own timing (its VUI) then says the expected rate
        // rather than one tick of the container's time base. Time stamps pass through as given.
        av_opt_set(context->priv_data, "x264-params", "force-cfr=1", 0);
    }
    if (int code = avcodec_open2(context.get(), codec, nullptr); code < 0) {
        return fail(mediaError(
            std::string("cannot open the ") + codecName(settings.codec) + " encoder", code));
    }
    return std::unique_ptr<Encoder>(std::make_unique<VideoEncoder>(std::move(context), settings));
}

}  // namespace platform::media::detail
