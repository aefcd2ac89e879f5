#include "platform/ui/media/detail/media_decoder.h"

#include <vector>

#include <SDL.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "platform/ffmpeg/ffmpeg.h"
#include "platform/ui/host/session_bus.h"

namespace platform::ui::detail {

namespace {

// How far decoding runs ahead of playback.
constexpr size_t kQueuedPictures = 3;
constexpr double kQueuedSoundSeconds = 1.0;
// Picture buffers kept for reuse: the queued ones, the one being decoded and the ones shown.
constexpr size_t kSparePictures = kQueuedPictures + 3;

bool audioSubsystemReady() {
    // SDL keeps a count per subsystem; the player holds the audio one for the process.
    static const bool ready = [] {
        // SDL's start connects to the session bus: libdbus must not fork to start one, the
        // decoders' threads may run already.
        nameNoSessionBusUnlessOneIsThere();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            spdlog::warn("player: no audio ({}), sound is not played", SDL_GetError());
            return false;
        }
        return true;
    }();
    return ready;
}

}  // namespace

// --- Sound device ------------------------------------------------------------------------

std::shared_ptr<AudioOutput> AudioOutput::open() {
    if (!audioSubsystemReady()) return nullptr;
    std::shared_ptr<AudioOutput> output(new AudioOutput());
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = &AudioOutput::pull;
    wanted.userdata = output.get();
    SDL_AudioSpec obtained{};
    output->device_ =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (output->device_ == 0) {
        static std::once_flag logged;
        std::call_once(logged, [] {
            spdlog::warn("player: cannot open the audio device ({}), sound is not played",
                         SDL_GetError());
        });
        return nullptr;
    }
    output->rate_ = obtained.freq;
    output->channels_ = obtained.channels;
    return output;
}

AudioOutput::~AudioOutput() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a running pull
}

void AudioOutput::pull(void* self, uint8_t* stream, int length) {
    auto& output = *static_cast<AudioOutput*>(self);
    auto* out = reinterpret_cast<float*>(stream);
    size_t wanted = static_cast<size_t>(length) / sizeof(float);
    std::lock_guard lock(output.mutex_);
    size_t available = std::min(wanted, output.samples_.size());
    for (size_t i = 0; i < available; ++i) {
        out[i] = output.samples_.front() * output.volume_;
        output.samples_.pop_front();
    }
    std::fill(out + available, out + wanted, 0.0f);
}

void AudioOutput::push(const float* samples, size_t frames) {
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), samples, samples + frames * static_cast<size_t>(channels_));
}

double AudioOutput::bufferedSeconds() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(samples_.size()) / channels_ / rate_;
}

void AudioOutput::clear() {
    std::lock_guard lock(mutex_);
    samples_.clear();
}

void AudioOutput::setVolume(float volume) {
    std::lock_guard lock(mutex_);
    volume_ = std::clamp(volume, 0.0f, 1.0f);
}

void AudioOutput::setPaused(bool paused) {
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

// --- Picture buffers ---------------------------------------------------------------------

// The memory of the pictures: a buffer let go goes back here (while the pool lives) and
// takes a later picture of the same size, so a playing item allocates only the few pictures
// in flight, whatever the heap's settings. Thread-safe.
class PicturePool : public std::enable_shared_from_this<PicturePool> {
  public:
    // `bytes` of memory, not cleared: a buffer let go earlier when one of that size waits.
    std::shared_ptr<uint8_t> take(size_t bytes) {
        std::unique_ptr<uint8_t[]> memory;
        {
            std::lock_guard lock(mutex_);
            if (bytes != bytes_) {  // the pictures' size changed: the old buffers go
                spare_.clear();
                bytes_ = bytes;
            }
            if (!spare_.empty()) {
                memory = std::move(spare_.back());
                spare_.pop_back();
            } else {
                ++made_;
            }
        }
        if (!memory) memory.reset(new uint8_t[bytes]);
        return {memory.release(), [pool = weak_from_this(), bytes](uint8_t* pixels) {
                    std::unique_ptr<uint8_t[]> owned(pixels);
                    if (auto alive = pool.lock()) alive->giveBack(std::move(owned), bytes);
                }};
    }

    size_t made() const {
        std::lock_guard lock(mutex_);
        return made_;
    }

  private:
    void giveBack(std::unique_ptr<uint8_t[]> memory, size_t bytes) {
        std::lock_guard lock(mutex_);
        if (bytes == bytes_ && spare_.size() < kSparePictures) spare_.push_back(std::move(memory));
    }

    mutable std::mutex mutex_;
    size_t bytes_ = 0;
    std::vector<std::unique_ptr<uint8_t[]>> spare_;
    size_t made_ = 0;
};

// --- Decoder -----------------------------------------------------------------------------

struct MediaDecoder::State {
    std::filesystem::path file;
    OpenHandler onOpen;

    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    uint64_t generation = 0;  // bumped by each seek; older pictures are dropped
    bool seekRequested = false;
    std::deque<DecodedFrame> frames;
    bool ended = false;
    double endTime = 0;
    double decodedUntil = 0;  // how far this pass is decoded (pictures queued, sound read)
    int targetWidth = 0;
    int targetHeight = 0;
    std::shared_ptr<AudioOutput> audio;
    const std::shared_ptr<PicturePool> pictures = std::make_shared<PicturePool>();

    void run();
};

namespace {

struct Codec {
    ffmpeg::CodecPtr context;
    int stream = -1;
    AVRational timeBase{0, 1};
};

// The decoder of the best stream of `type`; no stream of that type is not an error.
Status openCodec(AVFormatContext* format, AVMediaType type, Codec& codec) {
    auto opened = ffmpeg::openBestDecoder(format, type, type == AVMEDIA_TYPE_VIDEO ? 2 : 1);
    if (!opened) {
        return fail("cannot open the " + std::string(av_get_media_type_string(type)) +
                    " decoder: " + ffmpeg::describe(opened.error()));
    }
    if (opened->stream < 0) return {};
    codec.context = std::move(opened->context);
    codec.stream = opened->stream;
    codec.timeBase = format->streams[codec.stream]->time_base;
    return {};
}

}  // namespace

void MediaDecoder::State::run() {
    auto openedInput = ffmpeg::openInput(file);
    if (!openedInput) {
        const auto& failure = openedInput.error();
        onOpen(fail(failure.streamsUnread ? "no streams: " + ffmpeg::describe(failure.code)
                                          : ffmpeg::describe(failure.code)));
        return;
    }
    const ffmpeg::InputPtr input = std::move(*openedInput);
    AVFormatContext* format = input.get();
    int result = 0;
    Codec video, audio;
    if (auto opened = openCodec(format, AVMEDIA_TYPE_VIDEO, video); !opened) {
        onOpen(fail(opened.error()));
        return;
    }
    if (auto opened = openCodec(format, AVMEDIA_TYPE_AUDIO, audio); !opened) {
        onOpen(fail(opened.error()));
        return;
    }
    if (video.stream < 0 && audio.stream < 0) {
        onOpen(fail("neither pictures nor sound"));
        return;
    }
    const double start =
        format->start_time == AV_NOPTS_VALUE ? 0.0 : format->start_time / double(AV_TIME_BASE);
    double frameDuration = 1.0 / 30;
    MediaInfo info;
    info.duration =
        format->duration == AV_NOPTS_VALUE ? 0.0 : format->duration / double(AV_TIME_BASE);
    info.hasVideo = video.stream >= 0;
    info.hasAudio = audio.stream >= 0;
    if (info.hasVideo) {
        info.width = video.context->width;
        info.height = video.context->height;
        AVRational rate = av_guess_frame_rate(format, format->streams[video.stream], nullptr);
        if (rate.num > 0 && rate.den > 0) frameDuration = av_q2d(av_inv_q(rate));
    }
    onOpen(info);

    const ffmpeg::PacketPtr packetOwner(av_packet_alloc());
    const ffmpeg::FramePtr frameOwner(av_frame_alloc());
    AVPacket* packet = packetOwner.get();
    AVFrame* frame = frameOwner.get();
    ffmpeg::ScalerPtr scaler;
    ffmpeg::ResamplerPtr resampler;
    // The output the resampler was set up for, held weakly: the player closes the device when
    // it mutes, and this thread must not keep it open (a device opened again on unmuting
    // would find the old one still taken).
    std::weak_ptr<AudioOutput> resamplerOutput;

    uint64_t generation = 0;
    bool inputEnded = false;
    double lastEnd = 0;

    auto timeOf = [&](const AVFrame* decoded, const Codec& codec) {
        int64_t pts = decoded->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = decoded->pts;
        if (pts == AV_NOPTS_VALUE) return lastEnd;
        return pts * av_q2d(codec.timeBase) - start;
    };

    auto deliverPicture = [&](const AVFrame* decoded) {
        double time = timeOf(decoded, video);
        int width = decoded->width, height = decoded->height;
        int targetW, targetH;
        {
            std::lock_guard lock(mutex);
            targetW = targetWidth;
            targetH = targetHeight;
        }
        if (targetW > 0 && targetH > 0) {
            // The size the pictures are shown at, so that drawing them copies pixels rather
            // than filtering every one of them again.
            double scale = std::max(double(targetW) / width, double(targetH) / height);
            width = std::max(1, int(std::lround(width * scale)));
            height = std::max(1, int(std::lround(height * scale)));
        }
        // AV_PIX_FMT_RGB32 is 0xAARRGGBB in native byte order: the drawing's own layout.
        scaler.reset(sws_getCachedContext(
            scaler.release(), decoded->width, decoded->height, AVPixelFormat(decoded->format),
            width, height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler) return;
        // Pictures keep the colours they were encoded with (HD video is BT.709).
        const int* coefficients = sws_getCoefficients(
            decoded->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
        sws_setColorspaceDetails(scaler.get(), coefficients,
                                 decoded->color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
        // The scaler writes whole SIMD blocks, past a row's end when the width is not a
        // multiple of them: rows on 64-byte boundaries and a padded tail, kept as they are
        // (the drawing takes rows any multiple of 4 bytes apart).
        const size_t stride = (size_t(width) * 4 + 63) & ~size_t(63);
        std::shared_ptr<uint8_t> memory = pictures->take(stride * size_t(height) + 64);
        uint8_t* planes[4] = {memory.get(), nullptr, nullptr, nullptr};
        int strides[4] = {int(stride), 0, 0, 0};
        sws_scale(scaler.get(), decoded->data, decoded->linesize, 0, decoded->height, planes,
                  strides);
        lastEnd = std::max(lastEnd, time + frameDuration);
        std::lock_guard lock(mutex);
        if (generation != this->generation) return;
        frames.push_back({time, frameDuration, Picture{width, height, stride, std::move(memory)}});
    };

    auto deliverSound = [&](const AVFrame* decoded) {
        double time = timeOf(decoded, audio);
        if (decoded->sample_rate > 0)
            lastEnd = std::max(lastEnd, time + double(decoded->nb_samples) / decoded->sample_rate);
        std::shared_ptr<AudioOutput> output;
        {
            std::lock_guard lock(mutex);
            output = this->audio;
        }
        if (!output) return;
        if (output != resamplerOutput.lock()) {
            resampler.reset();
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, output->channels());
            SwrContext* made = nullptr;
            const bool set =
                swr_alloc_set_opts2(&made, &outLayout, AV_SAMPLE_FMT_FLT, output->sampleRate(),
                                    const_cast<AVChannelLayout*>(&decoded->ch_layout),
                                    AVSampleFormat(decoded->format), decoded->sample_rate, 0,
                                    nullptr) >= 0;
            resampler.reset(made);
            if (!set || swr_init(resampler.get()) < 0) resampler.reset();
            av_channel_layout_uninit(&outLayout);
            resamplerOutput = output;
        }
        if (!resampler) return;
        int capacity = swr_get_out_samples(resampler.get(), decoded->nb_samples);
        if (capacity <= 0) return;
        std::vector<float> samples(size_t(capacity) * output->channels());
        auto* out = reinterpret_cast<uint8_t*>(samples.data());
        int converted =
            swr_convert(resampler.get(), &out, capacity,
                        const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
        if (converted > 0) output->push(samples.data(), size_t(converted));
    };

    auto drainDecoder = [&](Codec& codec, bool isVideo) {
        while (avcodec_receive_frame(codec.context.get(), frame) >= 0) {
            if (isVideo)
                deliverPicture(frame);
            else
                deliverSound(frame);
            av_frame_unref(frame);
        }
    };

    while (true) {
        {
            std::unique_lock lock(mutex);
            auto wantsMore = [&] {
                if (inputEnded) return false;
                if (info.hasVideo) return frames.size() < kQueuedPictures;
                return audio.stream < 0 || !this->audio ||
                       this->audio->bufferedSeconds() < kQueuedSoundSeconds;
            };
            // Sound drains on the device's thread, which does not wake us: look again soon.
            wake.wait_for(lock, std::chrono::milliseconds(20),
                          [&] { return stop || seekRequested || wantsMore(); });
            if (stop) break;
            if (seekRequested) {
                seekRequested = false;
                generation = this->generation;
                lock.unlock();
                av_seek_frame(format, -1,
                              format->start_time == AV_NOPTS_VALUE ? 0 : format->start_time,
                              AVSEEK_FLAG_BACKWARD);
                if (video.context) avcodec_flush_buffers(video.context.get());
                if (audio.context) avcodec_flush_buffers(audio.context.get());
                inputEnded = false;
                lastEnd = 0;
                continue;
            }
            if (!wantsMore()) continue;
            generation = this->generation;
        }
        result = av_read_frame(format, packet);
        if (result < 0) {
            // End of the file (or an unreadable rest, which ends the item the same way).
            for (Codec* codec : {&video, &audio}) {
                if (!codec->context) continue;
                avcodec_send_packet(codec->context.get(), nullptr);
                drainDecoder(*codec, codec == &video);
                avcodec_flush_buffers(codec->context.get());
            }
            inputEnded = true;
            std::lock_guard lock(mutex);
            if (generation == this->generation) {
                ended = true;
                endTime = lastEnd;
            }
            continue;
        }
        Codec* codec = packet->stream_index == video.stream   ? &video
                       : packet->stream_index == audio.stream ? &audio
                                                              : nullptr;
        bool skipSound = false;
        if (codec == &audio) {
            std::lock_guard lock(mutex);
            skipSound = !this->audio;
        }
        if (codec && skipSound && packet->duration > 0) {
            // No sound wanted: its length still counts for the end of the item.
            double time =
                (packet->pts == AV_NOPTS_VALUE ? 0 : packet->pts * av_q2d(audio.timeBase)) - start;
            lastEnd = std::max(lastEnd, time + packet->duration * av_q2d(audio.timeBase));
        } else if (codec && avcodec_send_packet(codec->context.get(), packet) >= 0) {
            drainDecoder(*codec, codec == &video);
        }
        av_packet_unref(packet);
        std::lock_guard lock(mutex);
        if (generation == this->generation) decodedUntil = lastEnd;
    }
}

MediaDecoder::MediaDecoder(std::filesystem::path file, OpenHandler onOpen)
    : state_(std::make_shared<State>()) {
    state_->file = std::move(file);
    state_->onOpen = std::move(onOpen);
    thread_ = std::thread([state = state_] { state->run(); });
}

MediaDecoder::~MediaDecoder() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->wake.notify_all();
    thread_.join();
}

MediaDecoder::Take MediaDecoder::takeDue(double time) {
    Take take;
    {
        std::lock_guard lock(state_->mutex);
        while (!state_->frames.empty() && state_->frames.front().time <= time + 1e-6) {
            take.frame = std::move(state_->frames.front());
            state_->frames.pop_front();
        }
        take.queueEmpty = state_->frames.empty();
        take.ended = state_->ended;
        take.endTime = state_->endTime;
        take.decodedUntil = state_->decodedUntil;
    }
    if (take.frame) state_->wake.notify_all();
    return take;
}

void MediaDecoder::seekToZero() {
    std::shared_ptr<AudioOutput> audio;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->generation;
        state_->seekRequested = true;
        state_->frames.clear();
        state_->ended = false;
        state_->endTime = 0;
        state_->decodedUntil = 0;
        audio = state_->audio;
    }
    if (audio) audio->clear();
    state_->wake.notify_all();
}

void MediaDecoder::setTargetSize(int width, int height) {
    std::lock_guard lock(state_->mutex);
    state_->targetWidth = width;
    state_->targetHeight = height;
}

size_t MediaDecoder::pictureBuffersMade() const {
    return state_->pictures->made();
}

void MediaDecoder::setAudioOutput(std::shared_ptr<AudioOutput> output) {
    {
        std::lock_guard lock(state_->mutex);
        state_->audio = std::move(output);
    }
    state_->wake.notify_all();
}

}  // namespace platform::ui::detail
