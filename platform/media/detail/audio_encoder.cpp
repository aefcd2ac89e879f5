// Sound to AAC: samples are resampled to the encoder's rate and layout, gathered into
// frames of the encoder's size and numbered from the first sample's time.
#include "platform/media/detail/encoder.h"

namespace platform::media::detail {

namespace {

const AVCodec* aac() {
    return avcodec_find_encoder(AV_CODEC_ID_AAC);
}

class AudioEncoder final : public Encoder {
  public:
    // The FIFO starts with room for 4096 samples per channel and grows as writes need it.
    explicit AudioEncoder(CodecPtr context) : context_(std::move(context)) {
        fifo_.reset(
            av_audio_fifo_alloc(context_->sample_fmt, context_->ch_layout.nb_channels, 4096));
    }

    const AVCodecContext* context() const override { return context_.get(); }

    bool accepts(const image::SampleBuffer& sample) const override {
        const image::AudioSamples* audio = sample.audioSamples();
        return audio && audio->sampleRate > 0 && audio->channels > 0;
    }

    // Callers must check accepts() first, because the sound is dereferenced without a check.
    Status encode(const image::SampleBuffer& sample, const MediaTime& relativeTime,
                  const Sink& sink) override {
        const image::AudioSamples& audio = *sample.audioSamples();
        // Only the first sample's time is read. After it, timestamps advance by the number of
        // samples encoded, so gaps between later samples do not appear in the output.
        if (nextPts_ == AV_NOPTS_VALUE) nextPts_ = valueIn(relativeTime, context_->time_base);
        if (auto ready = prepareResampler(audio); !ready) return ready;
        int frames = static_cast<int>(audio.frameCount());
        // Gives an upper bound on the output for these frames, including what the resampler still
        // buffers.
        int capacity = swr_get_out_samples(resampler_.get(), frames);
        if (capacity < 0) return fail(mediaError("cannot resample sound", capacity));
        FramePtr converted(av_frame_alloc());
        converted->format = context_->sample_fmt;
        av_channel_layout_copy(&converted->ch_layout, &context_->ch_layout);
        // Keeps the frame allocation above zero samples when the input is empty.
        converted->nb_samples = std::max(capacity, 1);
        if (int code = av_frame_get_buffer(converted.get(), 0); code < 0) {
            return fail(mediaError("cannot make a sound frame", code));
        }
        // Interleaved float is a single data plane, matching AV_SAMPLE_FMT_FLT on the input side.
        const uint8_t* input[1] = {reinterpret_cast<const uint8_t*>(audio.interleaved.data())};
        int produced = swr_convert(resampler_.get(), converted->data, capacity, input, frames);
        if (produced < 0) return fail(mediaError("cannot resample sound", produced));
        if (produced > 0 &&
            av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted->data), produced) <
                produced) {
            return fail("out of memory for sound");
        }
        // Only whole encoder frames leave here. The rest waits in the FIFO for more sound or for
        // flush().
        return encodeFrames(sink, false);
    }

    // A second call does nothing. The first call encodes the short last frame, then sends a null
    // frame to start draining; AVERROR_EOF is tolerated.
    Status flush(const Sink& sink) override {
        if (flushed_) return {};
        flushed_ = true;
        if (auto last = encodeFrames(sink, true); !last) return last;
        if (int code = avcodec_send_frame(context_.get(), nullptr);
            code < 0 && code != AVERROR_EOF) {
            return fail(mediaError("cannot finish encoding sound", code));
        }
        return drain(sink);
    }

  private:
    // The resampler is built from the first sample. A later change in rate or channel count fails
    // instead of rebuilding it.
    Status prepareResampler(const image::AudioSamples& audio) {
        if (resampler_ && audio.sampleRate == inputRate_ && audio.channels == inputChannels_)
            return {};
        if (resampler_) return fail("the sound changed its rate or channels");
        AVChannelLayout inputLayout;
        av_channel_layout_default(&inputLayout, audio.channels);
        SwrContext* raw = nullptr;
        int code = swr_alloc_set_opts2(&raw, &context_->ch_layout, context_->sample_fmt,
                                       context_->sample_rate, &inputLayout, AV_SAMPLE_FMT_FLT,
                                       audio.sampleRate, 0, nullptr);
        // The resampler keeps its own copy of the layout, so the local one is released right away.
        av_channel_layout_uninit(&inputLayout);
        resampler_.reset(raw);
        if (code < 0 || (code = swr_init(resampler_.get())) < 0) {
            resampler_.reset();
            return fail(mediaError("cannot resample sound", code));
        }
        inputRate_ = audio.sampleRate;
        inputChannels_ = audio.channels;
        return {};
    }

    // With frame_size 1024 and 2500 samples queued, two frames are sent and 452 samples stay
    // behind. With includePartial, a third frame of 452 samples follows.
    Status encodeFrames(const Sink& sink, bool includePartial) {
        const int size = context_->frame_size;
        while (av_audio_fifo_size(fifo_.get()) >= size ||
               (includePartial && av_audio_fifo_size(fifo_.get()) > 0)) {
            int count = std::min(size, av_audio_fifo_size(fifo_.get()));
            FramePtr frame(av_frame_alloc());
            frame->format = context_->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &context_->ch_layout);
            frame->sample_rate = context_->sample_rate;
            frame->nb_samples = count;
            if (int code = av_frame_get_buffer(frame.get(), 0); code < 0) {
                return fail(mediaError("cannot make a sound frame", code));
            }
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), count);
            // The time base is 1/sample_rate, so adding the frame's sample count moves pts to the
            // next frame.
            frame->pts = nextPts_;
            nextPts_ += count;
            if (int code = avcodec_send_frame(context_.get(), frame.get()); code < 0) {
                return fail(mediaError("cannot encode sound", code));
            }
            if (auto drained = drain(sink); !drained) return drained;
        }
        return {};
    }

    Status drain(const Sink& sink) {
        while (true) {
            PacketPtr packet(av_packet_alloc());
            int code = avcodec_receive_packet(context_.get(), packet.get());
            // EAGAIN means the encoder needs more input, and EOF means it has been fully drained.
            // Neither is an error.
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return {};
            if (code < 0) return fail(mediaError("cannot encode sound", code));
            // The sink's contract needs a duration, so one frame's length is assumed when the
            // encoder gives none.
            if (packet->duration <= 0) packet->duration = context_->frame_size;
            if (auto written = sink(packet.get()); !written) return written;
        }
    }

    CodecPtr context_;
    ResamplerPtr resampler_;
    FifoPtr fifo_;
    int inputRate_ = 0;
    int inputChannels_ = 0;
    int64_t nextPts_ = AV_NOPTS_VALUE;
    bool flushed_ = false;
};

}  // namespace

// Also checks that an AAC encoder exists in the linked libraries.
bool canEncode(const AudioSettings& settings) {
    return settings.format == AudioFormat::aac && settings.channels >= 1 &&
           settings.channels <= 8 && settings.sampleRate >= 8000 && settings.sampleRate <= 96000 &&
           settings.bitRate > 0 && aac() != nullptr;
}

Result<std::unique_ptr<Encoder>> makeAudioEncoder(const AudioSettings& settings) {
    quietLogs();
    if (!canEncode(settings)) return fail("unusable audio settings");
    CodecPtr context(avcodec_alloc_context3(aac()));
    if (!context) return fail("cannot make an AAC encoder");
    // The encoder takes planar float. prepareResampler() converts the interleaved float input into
    // this layout.
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = static_cast<int>(settings.sampleRate);
    av_channel_layout_default(&context->ch_layout, settings.channels);
    context->bit_rate = settings.bitRate;
    // One tick per sample, so pts counts samples.
    context->time_base = AVRational{1, context->sample_rate};
    // Asks the encoder to put its setup data in the context's extradata, for the container header,
    // rather than in every packet.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int code = avcodec_open2(context.get(), aac(), nullptr); code < 0) {
        return fail(mediaError("cannot open the AAC encoder", code));
    }
    return std::unique_ptr<Encoder>(std::make_unique<AudioEncoder>(std::move(context)));
}

}  // namespace platform::media::detail
