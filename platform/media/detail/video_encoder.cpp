// Pictures to H.264 with x264 or to HEVC with x265: each picture is converted to YUV 4:2:0
// (BT.709) unless a decoder made it so already, encoded, and its packet is held until the
// next picture's time gives it a duration (and, from x265, a decoding time it can be trusted
// with).
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/base/stage_timings.h"
#include "platform/media/detail/encoder.h"
#include "platform/media/detail/rgb_to_yuv.h"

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

// The conversion to YUV runs in slices on threads of the scaler's own (sws_scale_frame; the
// older sws_scale converts on the calling thread alone), so the encoder's queue, which
// converts and then hands the picture to x264, spends a fraction of the 3 ms a 720 x 1280
// picture takes on one thread.
int conversionThreads() {
    cpu_set_t set;
    const int cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cores, 1, 4);
}

// A scaler from `format` at the size to the encoder's layout, converting in slices.
SwsContext* makeScaler(int width, int height, AVPixelFormat format, const AVCodecContext& to) {
    SwsContext* scaler = sws_alloc_context();
    if (!scaler) return nullptr;
    av_opt_set_int(scaler, "srcw", width, 0);
    av_opt_set_int(scaler, "srch", height, 0);
    av_opt_set_int(scaler, "src_format", format, 0);
    av_opt_set_int(scaler, "dstw", to.width, 0);
    av_opt_set_int(scaler, "dsth", to.height, 0);
    av_opt_set_int(scaler, "dst_format", to.pix_fmt, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(scaler, "threads", conversionThreads(), 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    return scaler;
}

const char* codecName(VideoCodec codec) {
    return codec == VideoCodec::hevc ? "HEVC" : "H.264";
}

// x265 gives the pictures it holds back for B-frames (two at most, with a B-pyramid) decoding
// times counted back from the third picture's time, which it learns only when that picture
// comes in. A packet it hands out before then carries whatever its memory held as decoding
// time: a movie of one or two pictures failed in the muxer ("Not yet implemented in FFmpeg")
// about one time in three, or started at a wrong time.
constexpr size_t kPicturesBeforeX265Dates = 3;

class VideoEncoder final : public Encoder {
  public:
    VideoEncoder(CodecPtr context, VideoSettings settings)
        : context_(std::move(context)),
          settings_(std::move(settings)),
          frame_(av_frame_alloc()),
          datesLate_(settings_.codec == VideoCodec::hevc) {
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
        return sample.imageBuffer() != nullptr || decodedPicture(sample) != nullptr;
    }

    Status encode(const image::SampleBuffer& sample, const MediaTime& relativeTime,
                  const Sink& sink) override {
        if (const DecodedPicture* decoded = decodedPicture(sample)) {
            const AVFrame& picture = *decoded->frame;
            if (takesAsItIs(picture)) return send(referenceTo(picture), relativeTime, sink);
            const bool fullRange = picture.color_range == AVCOL_RANGE_JPEG;
            const int space =
                picture.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
            if (auto converted =
                    convert(picture.data, picture.linesize, picture.width, picture.height,
                            static_cast<AVPixelFormat>(picture.format), fullRange, space);
                !converted) {
                return converted;
            }
            return send(frame_.get(), relativeTime, sink);
        }
        const image::PixelBuffer& image = *sample.imageBuffer();
        const uint8_t* planes[4] = {};
        int strides[4] = {};
        for (size_t plane = 0; plane < std::max<size_t>(1, image.planeCount()) && plane < 4;
             ++plane) {
            planes[plane] = image.baseAddress(plane);
            strides[plane] = static_cast<int>(image.bytesPerRow(plane));
        }
        // RGB pictures are full range.
        if (auto converted = convert(planes, strides, image.width(), image.height(),
                                     avPixelFormat(image.format()), true, SWS_CS_ITU709);
            !converted) {
            return converted;
        }
        return send(frame_.get(), relativeTime, sink);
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
    // A decoder's picture of the encoder's own size and layout is encoded as it is: converting
    // it would only lose precision (the merge's decoded recording).
    bool takesAsItIs(const AVFrame& picture) const {
        const bool limitedRange = picture.color_range == AVCOL_RANGE_MPEG ||
                                  picture.color_range == AVCOL_RANGE_UNSPECIFIED;
        return picture.width == context_->width && picture.height == context_->height &&
               picture.format == context_->pix_fmt && limitedRange && picture.buf[0];
    }

    // A frame that shares the decoder's planes and carries nothing else of its frame: no
    // picture type (the encoder would copy the source's frame types), no side data.
    AVFrame* referenceTo(const AVFrame& picture) {
        reference_.reset(av_frame_alloc());
        AVFrame* frame = reference_.get();
        frame->format = picture.format;
        frame->width = picture.width;
        frame->height = picture.height;
        frame->color_range = context_->color_range;
        frame->colorspace = context_->colorspace;
        frame->color_primaries = context_->color_primaries;
        frame->color_trc = context_->color_trc;
        for (int plane = 0; plane < AV_NUM_DATA_POINTERS; ++plane) {
            frame->data[plane] = picture.data[plane];
            frame->linesize[plane] = picture.linesize[plane];
            if (picture.buf[plane]) frame->buf[plane] = av_buffer_ref(picture.buf[plane]);
        }
        return frame;
    }

    // frame_ with planes of its own that the encoder no longer reads.
    Status prepareFrame() {
        if (!frame_->buf[0]) {
            if (int code = av_frame_get_buffer(frame_.get(), 0); code < 0) {
                return fail(mediaError("cannot make a video frame", code));
            }
        }
        // The encoder may still hold the previous picture.
        if (int code = av_frame_make_writable(frame_.get()); code < 0) {
            return fail(mediaError("cannot make a video frame", code));
        }
        return {};
    }

    // Full-range 8-bit RGB of the encoder's size into its BT.709 YUV 4:2:0.
    bool convertsDirectly(int width, int height, AVPixelFormat format, bool fullRange,
                          int colourSpace) const {
        return (format == AV_PIX_FMT_RGBA || format == AV_PIX_FMT_BGRA) && fullRange &&
               colourSpace == SWS_CS_ITU709 && width == context_->width &&
               height == context_->height && context_->pix_fmt == AV_PIX_FMT_YUV420P &&
               context_->color_range != AVCOL_RANGE_JPEG;
    }

    // Converts a picture into frame_ (YUV 4:2:0, BT.709, limited range).
    Status convert(const uint8_t* const planes[], const int strides[], int width, int height,
                   AVPixelFormat format, bool fullRange, int colourSpace) {
        if (format == AV_PIX_FMT_NONE) return fail("cannot convert a picture of this layout");
        if (auto prepared = prepareFrame(); !prepared) return prepared;
        // The renderer's pictures take a direct conversion, about a fifth of the scaler's
        // work: no scaling, no filter, one pass over the pixels.
        if (convertsDirectly(width, height, format, fullRange, colourSpace)) {
            StageTimings::Scope timing("convert to YUV");
            const int frameStrides[3] = {frame_->linesize[0], frame_->linesize[1],
                                         frame_->linesize[2]};
            convertRgbToYuv420(planes[0], strides[0],
                               format == AV_PIX_FMT_RGBA ? RgbOrder::rgba : RgbOrder::bgra, width,
                               height, frame_->data, frameStrides);
            return {};
        }
        const ScalerInput input{width, height, format};
        if (!scaler_ || !(scalerInput_ == input)) {
            scaler_.reset(makeScaler(width, height, format, *context_));
            scalerInput_ = input;
        }
        if (!scaler_)
            return fail(std::string("cannot convert a ") + av_get_pix_fmt_name(format) +
                        " picture");
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(scaler_.get(), sws_getCoefficients(colourSpace), fullRange ? 1 : 0,
                                 bt709, 0, 0, 1 << 16, 1 << 16);
        // The picture as a frame over the caller's planes (a buffer that frees nothing: the
        // caller keeps them for the call), so the scaler takes it without a copy. Only a
        // whole frame goes through the scaler's slice threads; sws_scale runs on one.
        source_.reset(av_frame_alloc());
        if (!source_) return fail("cannot convert a picture: no memory");
        AVFrame* source = source_.get();
        source->format = format;
        source->width = width;
        source->height = height;
        for (int plane = 0; plane < 4 && planes[plane]; ++plane) {
            source->data[plane] = const_cast<uint8_t*>(planes[plane]);
            source->linesize[plane] = strides[plane];
        }
        source->buf[0] = av_buffer_create(
            source->data[0], size_t(std::abs(strides[0])) * size_t(height), [](void*, uint8_t*) {},
            nullptr, AV_BUFFER_FLAG_READONLY);
        if (!source->buf[0]) return fail("cannot convert a picture: no memory");
        StageTimings::Scope timing("convert to YUV");
        const int code = sws_scale_frame(scaler_.get(), frame_.get(), source);
        source_.reset();
        if (code < 0) return fail(mediaError("cannot convert a picture", code));
        return {};
    }

    // Encodes `frame` at the time and hands on what the encoder has finished.
    Status send(AVFrame* frame, const MediaTime& relativeTime, const Sink& sink) {
        int64_t pts = valueIn(relativeTime, context_->time_base);
        if (lastPts_ != AV_NOPTS_VALUE) {
            if (pts <= lastPts_) return fail("a frame's time is not after the previous frame's");
            nextPts_[lastPts_] = pts;
        }
        lastPts_ = pts;
        if (firstPts_.size() < kPicturesBeforeX265Dates) firstPts_.push_back(pts);
        frame->pts = pts;
        StageTimings::Scope timing("encode");
        const int code = avcodec_send_frame(context_.get(), frame);
        reference_.reset();  // the encoder has taken its own reference or copy
        if (code < 0) return fail(mediaError("cannot encode a frame", code));
        return drain(sink, false);
    }

    Status drain(const Sink& sink, bool ending) {
        while (true) {
            PacketPtr packet(av_packet_alloc());
            int code = avcodec_receive_packet(context_.get(), packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) break;
            if (code < 0) return fail(mediaError("cannot encode a frame", code));
            if (datesLate_ && firstPts_.size() < kPicturesBeforeX265Dates) ++undated_;
            held_.push_back(std::move(packet));
        }
        // Packets the encoder could not date wait until the third picture's time is known, or
        // the end; they are the first of the movie.
        if (undated_ > 0) {
            if (firstPts_.size() >= kPicturesBeforeX265Dates) {
                dateUndated(firstPts_[2] - firstPts_[0]);
            } else if (ending) {
                dateUndated(0);
            } else {
                return {};
            }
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

    // Gives the first undated_ packets the decoding times the encoder meant: the k-th picture's
    // time less a delay of at least `delay` (x265's: the third picture's time from the first),
    // and no packet decoded after it is shown. A movie that ends before a third picture
    // takes no more delay than its own reordering needs, as x264 does: none when it has none.
    void dateUndated(int64_t delay) {
        for (size_t k = 0; k < undated_; ++k) delay = std::max(delay, firstPts_[k] - held_[k]->pts);
        for (size_t k = 0; k < undated_; ++k) held_[k]->dts = firstPts_[k] - delay;
        undated_ = 0;
    }

    CodecPtr context_;
    VideoSettings settings_;
    FramePtr frame_;      // converted pictures
    FramePtr reference_;  // a decoder's picture on its way into the encoder
    FramePtr source_;     // a picture on its way into the scaler
    struct ScalerInput {
        int width = 0, height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
        bool operator==(const ScalerInput&) const = default;
    };
    ScalerPtr scaler_;
    ScalerInput scalerInput_;  // what scaler_ was made for
    std::vector<PacketPtr> held_;
    // Whether the encoder dates packets only from the third picture on (x265), the times of
    // the first pictures sent, and how many packets at the front of held_ still want a date.
    const bool datesLate_;
    std::vector<int64_t> firstPts_;
    size_t undated_ = 0;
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
