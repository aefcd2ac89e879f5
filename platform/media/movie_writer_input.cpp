/*
 * Feeds one track of a movie. Samples are appended from the producer's thread and either passed
 * through as stored packets or encoded on the input's own serial queue; the resulting packets go
 * to the shared WriterCore. MovieWriter::add attaches the input to a core, and startWriting
 * prepares its encoder, stream and queue. From then on pending_ counts samples queued but not yet
 * encoded, and that count decides readiness. A block registered through requestMediaDataWhenReady
 * runs on the caller's queue whenever the input is ready, and is rescheduled by the encoder, by
 * writer state changes and by itself. markAsFinished stops appends and queues the flush, while
 * silent sound tracks are filled later by finishWithSilence.
 */
#include "platform/media/movie_writer_input.h"

#include <chrono>

#include "platform/base/bind_weak.h"
#include "platform/media/detail/encoder.h"
#include "platform/media/detail/writer_core.h"

namespace platform::media {

namespace {

// Pictures waiting for the encoder before the input reports "not ready": enough to keep the
// encoder busy while the producer makes the next frame, few enough to bound memory.
constexpr int kMaxPendingVideo = 4;
// Sound samples are smaller and come more often, so more of them may wait.
constexpr int kMaxPendingAudio = 16;
// A request block that returned while the input was still ready, without appending, is
// called again after this pause instead of spinning.
constexpr auto kIdleRequestPause = std::chrono::milliseconds(2);

bool isTerminal(MovieWriter::Status status) {
    return status == MovieWriter::Status::failed || status == MovieWriter::Status::cancelled ||
           status == MovieWriter::Status::completed;
}

}  // namespace

// The constructor is private and the factories return shared pointers, since appendEncoded relies
// on shared_from_this.
std::shared_ptr<MovieWriterInput> MovieWriterInput::makeVideo(
    std::optional<VideoSettings> settings, std::optional<FormatDescription> hint) {
    return std::shared_ptr<MovieWriterInput>(
        new MovieWriterInput(MediaType::video, std::move(settings), std::nullopt, std::move(hint)));
}

std::shared_ptr<MovieWriterInput> MovieWriterInput::makeAudio(
    std::optional<AudioSettings> settings, std::optional<FormatDescription> hint) {
    return std::shared_ptr<MovieWriterInput>(
        new MovieWriterInput(MediaType::audio, std::nullopt, std::move(settings), std::move(hint)));
}

// With no settings, prepare adds a stream from the hint's native parameters and no encoder exists.
std::shared_ptr<MovieWriterInput> MovieWriterInput::makePassthrough(
    MediaType type, std::optional<FormatDescription> hint) {
    return std::shared_ptr<MovieWriterInput>(
        new MovieWriterInput(type, std::nullopt, std::nullopt, std::move(hint)));
}

MovieWriterInput::MovieWriterInput(MediaType type, std::optional<VideoSettings> video,
                                   std::optional<AudioSettings> audio,
                                   std::optional<FormatDescription> hint)
    : mediaType_(type),
      videoSettings_(std::move(video)),
      audioSettings_(std::move(audio)),
      sourceFormatHint_(std::move(hint)) {}

MovieWriterInput::~MovieWriterInput() = default;

void MovieWriterInput::setExpectsMediaDataInRealTime(bool value) {
    std::lock_guard lock(mutex_);
    realTime_ = value;
}

bool MovieWriterInput::expectsMediaDataInRealTime() const {
    std::lock_guard lock(mutex_);
    return realTime_;
}

void MovieWriterInput::setPreferredVolume(float volume) {
    std::lock_guard lock(mutex_);
    volume_ = volume;
}

float MovieWriterInput::preferredVolume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

std::string MovieWriterInput::description() const {
    std::string kind(toString(mediaType_));
    // This text also names the encoder queue.
    if (videoSettings_)
        return kind + " input (H.264 " + std::to_string(videoSettings_->width) + "x" +
               std::to_string(videoSettings_->height) + ")";
    if (audioSettings_) return kind + " input (AAC)";
    return kind + " input (pass-through)";
}

bool MovieWriterInput::isReadyForMoreMediaData() const {
    std::shared_ptr<detail::WriterCore> core;
    {
        std::lock_guard lock(mutex_);
        if (finished_ || !core_) return false;
        core = core_;
    }
    auto status = core->status();
    if (isTerminal(status)) return true;  // appends are refused, so feeding loops end
    // Before the file opens (status unknown) the input is not ready.
    if (status != MovieWriter::Status::writing) return false;
    std::lock_guard lock(mutex_);
    // For example, with 4 pictures pending, video reports not ready until encode lowers pending_
    // to 3.
    return pending_ < (mediaType_ == MediaType::video ? kMaxPendingVideo : kMaxPendingAudio);
}

// The deadline is checked only after each short wait, so the call can overrun the timeout by up to
// 5 ms.
bool MovieWriterInput::waitUntilReadyForMoreMediaData(std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!isReadyForMoreMediaData()) {
        std::unique_lock lock(mutex_);
        if (finished_) return false;
        // Woken when the encoder takes a sample or the writer changes state; the short
        // wait covers a change that slipped in between the check and the wait.
        readinessChanged_.wait_for(lock, std::chrono::milliseconds(5));
        if (std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();  // the check takes the lock itself
            // After the deadline, one last check decides the result.
            return isReadyForMoreMediaData();
        }
    }
    return true;
}

bool MovieWriterInput::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void MovieWriterInput::requestMediaDataWhenReady(dispatch::QueuePtr queue,
                                                 std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        // Replaces any earlier queue and block.
        requestQueue_ = std::move(queue);
        requestBlock_ = std::move(block);
    }
    scheduleRequest(false);
}

// requestScheduled_ keeps at most one run queued. It is checked again after the readiness check
// because that check runs without the lock and another thread may have scheduled meanwhile.
void MovieWriterInput::scheduleRequest(bool afterPause) {
    dispatch::QueuePtr queue;
    {
        std::lock_guard lock(mutex_);
        if (!requestBlock_ || requestScheduled_ || finished_) return;
        queue = requestQueue_;
    }
    if (!isReadyForMoreMediaData()) return;
    {
        std::lock_guard lock(mutex_);
        if (requestScheduled_ || finished_) return;
        requestScheduled_ = true;
    }
    auto run = bindWeak(this, &MovieWriterInput::runRequest);
    if (afterPause) {
        // A run that appended nothing is retried after kIdleRequestPause, for example when the
        // producer has no frame yet.
        queue->asyncAfter(kIdleRequestPause, run);
    } else {
        queue->async(run);
    }
}

void MovieWriterInput::runRequest() {
    std::function<void()> block;
    uint64_t appendsBefore;
    {
        std::lock_guard lock(mutex_);
        // The flag is cleared before the block runs, so an encoder finishing a sample during the
        // block can queue the next run.
        requestScheduled_ = false;
        if (finished_) return;
        // The block is run outside the lock because it calls append and readiness checks, which
        // take mutex_.
        block = requestBlock_;
        appendsBefore = appendCount_;
    }
    if (block) block();
    bool appended;
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            requestBlock_ = nullptr;  // let go of what the block holds
            return;
        }
        appended = appendCount_ != appendsBefore;
    }
    // Still ready: call again (the encoder finishing a sample calls too when it was not).
    scheduleRequest(!appended);
}

void MovieWriterInput::writerStateChanged() {
    readinessChanged_.notify_all();
    // Readiness may have changed either way, so waiters are woken and a run is queued if the input
    // is now ready.
    scheduleRequest(false);
}

// Refused when finished, unattached, not writing, or before startSession.
bool MovieWriterInput::append(const image::SampleBufferPtr& sample) {
    if (!sample) return false;
    std::shared_ptr<detail::WriterCore> core;
    {
        std::lock_guard lock(mutex_);
        if (finished_ || !core_) return false;
        core = core_;
    }
    if (!core->isWriting() || !core->sessionStart()) return false;
    return isPassthrough() ? appendPassthrough(sample) : appendEncoded(sample);
}

bool MovieWriterInput::appendPassthrough(const image::SampleBufferPtr& sample) {
    // Only samples that carry a stored packet can pass through.
    const StoredPacket* stored = storedPacket(*sample);
    if (!stored) return false;
    std::shared_ptr<detail::WriterCore> core;
    int stream;
    {
        std::lock_guard lock(mutex_);
        core = core_;
        stream = streamIndex_;
        ++appendCount_;
    }
    detail::PacketPtr packet(av_packet_clone(stored->packet.get()));
    if (!packet) return false;
    // Times relative to the session start, in the track's own time base.
    int64_t offset = detail::valueIn(*core->sessionStart(), stored->timeBase);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= offset;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= offset;
    av_packet_rescale_ts(packet.get(), stored->timeBase, core->streamTimeBase(stream));
    packet->stream_index = stream;
    // A position of -1 marks the byte position as unknown, so the source file's offset is not
    // carried over.
    packet->pos = -1;
    return static_cast<bool>(core->writePacket(packet.get()));
}

bool MovieWriterInput::appendEncoded(const image::SampleBufferPtr& sample) {
    if (!encoder_->accepts(*sample)) return false;
    auto time = sample->presentationTimeStamp();
    if (!time.isValid()) return false;
    {
        std::lock_guard lock(mutex_);
        // Video times must strictly increase, so a repeated or earlier time is refused; sound
        // times are not checked.
        if (lastTime_.isValid() && mediaType_ == MediaType::video && time <= lastTime_)
            return false;
        lastTime_ = time;
        ++pending_;
        ++appendCount_;
    }
    // The queued task holds both the sample and the input until it runs.
    encoderQueue_->async([self = shared_from_this(), sample] { self->encode(sample); });
    return true;
}

void MovieWriterInput::encode(const image::SampleBufferPtr& sample) {
    encoderSequence_->assertCurrent();
    auto core = core_;  // fixed once attached
    // Samples still queued after a cancel or failure are skipped, but still lower pending_.
    if (core->isWriting()) {
        // For example, a sample at 12.5 s with a session start of 10 s is encoded at 2.5 s.
        auto relative = sample->presentationTimeStamp() - *core->sessionStart();
        auto encoded = encoder_->encode(*sample, relative, sinkTo(core));
        if (!encoded) core->failWith(encoded.error());
    }
    {
        std::lock_guard lock(mutex_);
        --pending_;
    }
    readinessChanged_.notify_all();
    scheduleRequest(false);
}

detail::Encoder::Sink MovieWriterInput::sinkTo(
    const std::shared_ptr<detail::WriterCore>& core) const {
    // Time bases are read when encoding, after the header, so the stream time base the muxer
    // settled on is used.
    int stream = streamIndex_;
    AVRational encoderBase = encoder_->context()->time_base;
    AVRational streamBase = core->streamTimeBase(stream);
    return [core, stream, encoderBase, streamBase](AVPacket* packet) {
        av_packet_rescale_ts(packet, encoderBase, streamBase);
        packet->stream_index = stream;
        return core->writePacket(packet);
    };
}

void MovieWriterInput::flushEncoder(const std::shared_ptr<detail::WriterCore>& core) {
    encoderSequence_->assertCurrent();
    if (!core->isWriting()) return;
    if (auto flushed = encoder_->flush(sinkTo(core)); !flushed) core->failWith(flushed.error());
}

// True only for an encoded sound track that was never appended to.
bool MovieWriterInput::isSilentAudio() const {
    std::lock_guard lock(mutex_);
    return audioSettings_ && encoder_ && appendCount_ == 0;
}

void MovieWriterInput::finishWithSilence(MediaTime length) {
    if (!encoderQueue_) return;
    encoderQueue_->sync([this, length] {
        encoderSequence_->assertCurrent();
        auto core = core_;
        const int rate = static_cast<int>(audioSettings_->sampleRate);
        // For example, a movie end of 2.5 s at 48000 Hz gives 120000 frames, written in chunks of
        // 48000, 48000 and 24000.
        const int64_t total = length.isValid() ? length.convertScale(rate).value : 0;
        // One second at a time keeps the buffer small for long movies.
        for (int64_t done = 0; done < total && core->isWriting(); done += rate) {
            image::AudioSamples silence;
            silence.sampleRate = rate;
            silence.channels = audioSettings_->channels;
            silence.interleaved.assign(
                size_t(std::min<int64_t>(rate, total - done)) * silence.channels, 0.0f);
            // Silence starts at 0, the session start, and each chunk's time is its first frame
            // counted at the sample rate.
            auto sample = image::SampleBuffer::makeAudio(std::move(silence), MediaTime{done, rate});
            if (auto encoded = encoder_->encode(*sample, MediaTime{done, rate}, sinkTo(core));
                !encoded) {
                core->failWith(encoded.error());
                return;
            }
        }
        // Runs even when the loop stopped because the writer left writing; flushEncoder then
        // returns at once.
        flushEncoder(core);
    });
}

void MovieWriterInput::markAsFinished() {
    std::shared_ptr<detail::WriterCore> core;
    bool silent;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        // A run that is already queued drops the block itself when it sees finished_.
        if (!requestScheduled_) requestBlock_ = nullptr;
        core = core_;
        silent = audioSettings_ && appendCount_ == 0;
    }
    // A sound track that got nothing is filled with silence when the writer finishes (it
    // knows the movie's length then); any other encoder drains behind its queued samples.
    if (!encoder_ || !encoderQueue_ || silent) return;
    // The flush is queued behind every sample appended so far, so it drains them all.
    encoderQueue_->async([self = shared_from_this(), core] { self->flushEncoder(core); });
}

void MovieWriterInput::attach(std::shared_ptr<detail::WriterCore> core) {
    std::lock_guard lock(mutex_);
    core_ = std::move(core);
}

// Runs on startWriting's thread before the header is written. The stream index from addStream ties
// encoded or passed-through packets to their track.
Status MovieWriterInput::prepare(int32_t movieTimeScale) {
    if (videoSettings_) {
        auto encoder = detail::makeVideoEncoder(*videoSettings_, movieTimeScale);
        if (!encoder) return fail(encoder.error());
        encoder_ = std::move(*encoder);
    } else if (audioSettings_) {
        auto encoder = detail::makeAudioEncoder(*audioSettings_);
        if (!encoder) return fail(encoder.error());
        encoder_ = std::move(*encoder);
    }
    Result<int> stream = fail("no track");
    if (encoder_) {
        detail::CodecParametersPtr parameters(avcodec_parameters_alloc());
        avcodec_parameters_from_context(parameters.get(), encoder_->context());
        stream = core_->addStream(parameters.get(), encoder_->context()->time_base);
        encoderQueue_ = dispatch::makeSerialQueue("movie writer " + description());
        encoderSequence_.emplace(*encoderQueue_);
    } else {
        // A pass-through input always has a hint here, because canAdd refuses one without it.
        const auto& native = sourceFormatHint_->native();
        stream = core_->addStream(native.parameters.get(), native.timeBase);
    }
    if (!stream) return fail(stream.error());
    streamIndex_ = *stream;
    return {};
}

void MovieWriterInput::waitUntilDrained() {
    // An empty synchronous task returns once every task queued before it, including a flush, has
    // run.
    if (encoderQueue_) encoderQueue_->sync([] {});
}

}  // namespace platform::media
