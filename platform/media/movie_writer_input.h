#pragma once
// MovieWriterInput: one track of a movie being written. An input with settings encodes what
// it is given (pictures to H.264, sound to AAC); an input without settings stores packets as
// they come (a track passed through from another file; it needs the source's format hint).
//
// Feeding: the owner asks to be called when the input can take more
// (requestMediaDataWhenReady) and appends until the input is no longer ready or the data
// runs out, then marks the input finished. Each input is fed from its own serial queue;
// encoding runs on a queue of the input's own, so the feeder's thread is free for the next
// frame. Appends never block: an input whose encoder is behind reports "not ready".
// Once the writer has failed or been cancelled the input reports "ready" and refuses every
// append, so a feeding loop runs on, sees its append refused and ends.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/result.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/media/format_description.h"
#include "platform/media/media_types.h"
#include "platform/media/sample_buffer.h"

struct AVPacket;

namespace platform::media {

namespace detail {
struct WriterCore;
class Encoder;
}  // namespace detail

class MovieWriterInput : public std::enable_shared_from_this<MovieWriterInput> {
  public:
    // Encodes video with the settings; without settings, passes packets through.
    static std::shared_ptr<MovieWriterInput> makeVideo(
        std::optional<VideoSettings> settings,
        std::optional<FormatDescription> sourceFormatHint = {});
    // Encodes audio with the settings; without settings, passes packets through.
    static std::shared_ptr<MovieWriterInput> makeAudio(
        std::optional<AudioSettings> settings,
        std::optional<FormatDescription> sourceFormatHint = {});
    // Passes packets of any kind through unchanged.
    static std::shared_ptr<MovieWriterInput> makePassthrough(MediaType type,
                                                             std::optional<FormatDescription> hint);

    ~MovieWriterInput();
    MovieWriterInput(const MovieWriterInput&) = delete;
    MovieWriterInput& operator=(const MovieWriterInput&) = delete;

    MediaType mediaType() const { return mediaType_; }
    const std::optional<VideoSettings>& videoSettings() const { return videoSettings_; }
    const std::optional<AudioSettings>& audioSettings() const { return audioSettings_; }
    const std::optional<FormatDescription>& sourceFormatHint() const { return sourceFormatHint_; }
    bool isPassthrough() const { return !videoSettings_ && !audioSettings_; }

    void setExpectsMediaDataInRealTime(bool value);
    bool expectsMediaDataInRealTime() const;
    void setPreferredVolume(float volume);
    float preferredVolume() const;

    bool isReadyForMoreMediaData() const;
    // Waits until the input is ready (or the writer has ended); false when the time runs
    // out first. For producers that would rather wait than drop a frame.
    bool waitUntilReadyForMoreMediaData(std::chrono::milliseconds timeout) const;
    // Calls `block` on `queue` whenever the input is ready, until it is marked finished.
    void requestMediaDataWhenReady(dispatch::QueuePtr queue, std::function<void()> block);
    // Takes a decoded picture or sound (encoding inputs) or a stored packet (pass-through).
    // False when the writer is not writing, the session has not started, the input is
    // finished, the sample is of the wrong kind or its time is not after the previous one's.
    bool append(const image::SampleBufferPtr& sample);
    // No more samples; the encoder is drained in the background.
    void markAsFinished();
    bool isFinished() const;

    // A readable name for queue labels.
    std::string description() const;

  private:
    friend class MovieWriter;
    friend class PixelBufferAdaptor;
    friend struct detail::WriterCore;
    MovieWriterInput(MediaType type, std::optional<VideoSettings> video,
                     std::optional<AudioSettings> audio, std::optional<FormatDescription> hint);

    // Writer side (MovieWriter calls these).
    void attach(std::shared_ptr<detail::WriterCore> core);
    Status prepare(int32_t movieTimeScale);  // opens the encoder and adds the stream
    void writerStateChanged();               // writing began, failed or was cancelled
    void waitUntilDrained();                 // every queued sample has been encoded and muxed
    // An encoding sound input that was given nothing: the writer fills it with silence for
    // the movie's length, so the movie keeps the sound track its settings describe.
    bool isSilentAudio() const;
    void finishWithSilence(MediaTime length);

    bool appendPassthrough(const image::SampleBufferPtr& sample);
    bool appendEncoded(const image::SampleBufferPtr& sample);
    void encode(const image::SampleBufferPtr& sample);
    std::function<Status(AVPacket*)> sinkTo(const std::shared_ptr<detail::WriterCore>& core) const;
    void flushEncoder(const std::shared_ptr<detail::WriterCore>& core);
    void scheduleRequest(bool afterPause);
    void runRequest();

    const MediaType mediaType_;
    const std::optional<VideoSettings> videoSettings_;
    const std::optional<AudioSettings> audioSettings_;
    const std::optional<FormatDescription> sourceFormatHint_;

    mutable std::mutex mutex_;
    mutable std::condition_variable readinessChanged_;
    std::shared_ptr<detail::WriterCore> core_;
    std::unique_ptr<detail::Encoder> encoder_;  // none for pass-through
    dispatch::QueuePtr encoderQueue_;
    // The encoder's work (encode, flush, silence) runs on encoderQueue_ only; bound with it.
    std::optional<dispatch::SequenceChecker> encoderSequence_;
    int streamIndex_ = -1;
    bool realTime_ = false;
    float volume_ = 1.0f;
    int pending_ = 0;  // samples queued for the encoder
    bool finished_ = false;
    MediaTime lastTime_;
    uint64_t appendCount_ = 0;
    dispatch::QueuePtr requestQueue_;
    std::function<void()> requestBlock_;
    bool requestScheduled_ = false;
};

using MovieWriterInputPtr = std::shared_ptr<MovieWriterInput>;

}  // namespace platform::media
