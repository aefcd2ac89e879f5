#pragma once
// Recording: writes rendered frames into a movie with the settings it is given (H.264 video
// and, when the settings ask, an AAC track). The scene recorder starts it before the first
// frame, appends one image per frame with its presentation time and finishes it after the
// last. Frames go through a pool of pixel buffers; encoding runs on the writer's own queue.
// While recording, a 0.1 s timer counts the seconds and posts "recording_past_timer".
//
// Calls come from one thread at a time (the recorder's operation thread), but for abandon(),
// which any thread may call. A recording that cannot start says why; finishing hands the
// writer's outcome to the completion. A recording stopped before its last frame is cancelled,
// not finished: it leaves no movie behind.
//
// The timer ticks on the loop of the thread that starts it (the main loop, or the serial queue
// whose task starts it), between that loop's tasks and by its clock: stopped there (finish,
// cancel), no tick follows. A thread with no such loop (a worker's) gets no ticks: the seconds
// stay at 0.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/dance/record_settings.h"
#include "platform/base/result.h"
#include "platform/dispatch/timer.h"
#include "platform/media/movie_writer.h"
#include "platform/media/pixel_buffer_adaptor.h"
#include "platform/reactive/published.h"

namespace korvane {

inline const std::string kRecordingPastTimerNotification = "recording_past_timer";

class Recording : public std::enable_shared_from_this<Recording> {
  public:
    // Gets the writer's outcome: ok when the movie is complete, else why it is not.
    using Completion = std::function<void(platform::Status)>;

    static std::shared_ptr<Recording> make(RecordSettings settings);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Removes an earlier movie, prepares the writer with its inputs and starts writing. A
    // second call while started does nothing. On failure the recording stays not started.
    platform::Status start();
    // A writer for the output address whose settings it can apply.
    Result<std::shared_ptr<platform::media::MovieWriter>> makeWriter() const;
    // Takes one frame. False when not started or when the encoder stayed busy too long (the
    // frame is dropped); true otherwise, also when the frame was dropped for want of a
    // pixel buffer. A busy encoder makes the caller wait rather than lose the frame.
    bool append(const platform::image::PixelView& image, platform::MediaTime presentationTime);
    // The same for a finished frame of the frame size in a four-byte layout (RGBA as the
    // renderer draws, or BGRA): the encoder converts it as it is, with no copy into the
    // pool; the buffer must not change afterwards.
    bool append(platform::image::PixelBufferPtr frame, platform::MediaTime presentationTime);
    // Stops the timer, closes the inputs and completes the file; the completion runs on the
    // main queue with the writer's outcome. Without a start, nothing happens and the
    // completion is not called.
    void finish(Completion completion = nullptr);
    // Stops the timer and abandons the movie: the writer stops at once and what it wrote is
    // removed, so neither a movie at the output address nor a staged one beside it is left
    // (the earlier movie went when the recording started). No completion runs. Without a
    // start, nothing happens.
    void cancel();
    // Any thread, any time: abandons the movie at once as cancel() does, without waiting for
    // the recording's thread or the encoder (platform::media::MovieWriter::abandon): nothing of
    // it is at the output address or beside it once this returns, and nothing will be; a
    // start() from then on fails. A finished movie already in place stays. The recording's
    // thread still calls cancel() or finish() as it winds down.
    void abandon();
    // Resets the seconds counter and starts it on the calling thread's loop (see above).
    void startTimer();

    const RecordSettings& settings() const { return settings_; }
    bool isStarted() const { return started_; }
    int numberOfFrames() const { return numberOfFrames_; }
    std::optional<platform::MediaTime> startTime() const;
    platform::reactive::Published<double>& secondsPast() { return secondsPast_; }
    const std::shared_ptr<platform::media::MovieWriter>& assetWriter() const {
        return assetWriter_;
    }
    const platform::media::MovieWriterInputPtr& audioWriterInput() const {
        return audioWriterInput_;
    }
    const platform::media::MovieWriterInputPtr& videoWriterInput() const {
        return videoWriterInput_;
    }

  private:
    explicit Recording(RecordSettings settings) : settings_(std::move(settings)) {}
    void stopTimer();
    // Opens the session at the first frame's time and waits for the encoder; false when it
    // stayed busy too long. Counts the frame it lets in.
    bool admitFrame(platform::MediaTime presentationTime);

    RecordSettings settings_;
    mutable std::mutex mutex_;  // startTime_, the timer, abandoned_ and setting assetWriter_
    std::optional<platform::MediaTime> startTime_;
    bool abandoned_ = false;
    std::shared_ptr<platform::media::MovieWriter> assetWriter_;
    platform::media::MovieWriterInputPtr videoWriterInput_;
    platform::media::MovieWriterInputPtr audioWriterInput_;
    std::unique_ptr<platform::media::PixelBufferAdaptor> pixelBufferAdaptor_;
    std::unique_ptr<platform::dispatch::Timer> timer_;
    std::atomic<int> numberOfFrames_ = 0;
    platform::reactive::Published<double> secondsPast_{0.0};
    std::atomic<bool> started_ = false;
};

}  // namespace korvane
