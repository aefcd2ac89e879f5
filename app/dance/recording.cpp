/*
 * Drives a platform movie writer through one recording. start() prepares the output path, the
 * writer, its inputs and the pixel-buffer adaptor, then starts writing. Each append() admits a
 * frame, which opens the session at the first frame's time and waits on the video input, then
 * hands a buffer to the adaptor. finish() or cancel() closes the writer and returns to not
 * started. A mutex guards what abandon() can touch from another thread, while a repeating timer on
 * the caller's loop adds 0.1 to secondsPast_ and posts the value.
 */
#include "app/dance/recording.h"

#include <chrono>

#include "app/core/logger.h"
#include "platform/base/stage_timings.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/storage/files.h"

namespace korvane {

namespace image = platform::image;
namespace media = platform::media;
namespace dispatch = platform::dispatch;
using platform::Error;

namespace {

// How long a frame waits for a busy encoder before it is dropped.
constexpr auto kEncoderWait = std::chrono::seconds(10);
constexpr auto kTimerInterval = std::chrono::milliseconds(100);

// The loop of the calling thread, which runs one task at a time: the main loop on the main
// thread, the serial queue whose task runs here; none on any other thread (a worker's).
dispatch::QueuePtr callersLoop() {
    if (dispatch::main().isCurrent()) return dispatch::mainQueue();
    dispatch::Queue* queue = dispatch::currentQueue();
    // A current queue counts only when it is the serial queue running this task, so ticks cannot
    // overlap the caller's own work.
    if (queue && queue == dispatch::currentSerialQueue()) return queue->shared_from_this();
    return nullptr;
}

void postSecondsPast(std::optional<double> seconds) {
    dispatch::Notification notification{kRecordingPastTimerNotification, {}, {}};
    // Without a value the notification carries no object; the timer posts that once its recording
    // is gone.
    if (seconds) notification.object = *seconds;
    dispatch::NotificationCenter::defaultCenter().post(std::move(notification));
}

platform::Status outcomeOf(const media::MovieWriter& writer) {
    switch (writer.status()) {
        case media::MovieWriter::Status::completed:
            return {};
        case media::MovieWriter::Status::cancelled:
            return platform::fail("the movie was cancelled");
        default:
            // Any other status reports the writer's own error when it has one, or a generic
            // message when it has none.
            return platform::fail(writer.error().value_or(Error("the movie could not be written")));
    }
}

}  // namespace

std::shared_ptr<Recording> Recording::make(RecordSettings settings) {
    // The constructor is private, so make_shared cannot reach it; ownership by shared_ptr is what
    // lets startTimer use weak_from_this.
    return std::shared_ptr<Recording>(new Recording(std::move(settings)));
}

Recording::~Recording() {
    // Cancels a timer that is still running; the tick itself holds only a weak pointer to the
    // recording.
    stopTimer();
}

std::optional<platform::MediaTime> Recording::startTime() const {
    std::lock_guard lock(mutex_);
    return startTime_;
}

platform::Status Recording::start() {
    if (started_) return {};
    numberOfFrames_ = 0;
    startTimer();
    auto failed = [this](Error error) {
        stopTimer();
        return platform::fail(std::move(error));
    };
    // Any earlier movie at the address is removed before a writer is made for it; a removal that
    // fails is ignored.
    auto output = settings_.outputURL();
    if (!output) return failed(output.error());
    (void)platform::storage::removeItem(*output);  // an earlier movie; none is fine

    auto writer = makeWriter();
    if (!writer) return failed(writer.error());
    {
        // An abandon() from now on reaches this writer; one before it leaves nothing to start.
        std::lock_guard lock(mutex_);
        // Checked under the same lock that publishes the writer. Either abandon() sees the writer
        // and abandons it, or it has already set the flag and this start fails.
        if (abandoned_) return failed(Error("the recording was abandoned"));
        assetWriter_ = *writer;
    }
    if (settings_.enableAudio) {
        audioWriterInput_ = media::MovieWriterInput::makeAudio(settings_.audioParams());
        audioWriterInput_->setExpectsMediaDataInRealTime(settings_.expectsMediaDataInRealTime);
        audioWriterInput_->setPreferredVolume(1.0f);
        // Inputs are only tested with canAdd here and are added later, after both are accepted, so
        // a refusal leaves the writer with no input added.
        if (!assetWriter_->canAdd(audioWriterInput_))
            return failed(Error("the movie writer refused the audio input"));
    }
    videoWriterInput_ = media::MovieWriterInput::makeVideo(settings_.avOutputParams);
    videoWriterInput_->setExpectsMediaDataInRealTime(settings_.expectsMediaDataInRealTime);
    if (!assetWriter_->canAdd(videoWriterInput_))
        return failed(Error("the movie writer refused the video input"));
    assetWriter_->setMovieTimeScale(settings_.movieTimeScale);
    if (audioWriterInput_) assetWriter_->add(audioWriterInput_);
    assetWriter_->add(videoWriterInput_);
    pixelBufferAdaptor_ = std::make_unique<media::PixelBufferAdaptor>(
        videoWriterInput_, settings_.pixelBufferAttributes());
    if (!assetWriter_->startWriting()) {
        return failed(assetWriter_->error().value_or(Error("the movie writer did not start")));
    }
    // started_ is set only once startWriting succeeds, so append(), finish() and cancel() ignore a
    // recording whose start failed.
    started_ = true;
    return {};
}

Result<std::shared_ptr<media::MovieWriter>> Recording::makeWriter() const {
    auto output = settings_.outputURL();
    if (!output)
        return platform::fail(Error("AVAssetWriter() failed: " + output.error().describe()));
    auto writer = media::MovieWriter::make(*output, settings_.aVFileType);
    if (!writer)
        return platform::fail(Error("AVAssetWriter() failed: " + writer.error().describe()));
    // Only the settings in use are checked: video settings only when present, audio settings only
    // when audio is enabled.
    if ((settings_.avOutputParams && !(*writer)->canApply(*settings_.avOutputParams)) ||
        (settings_.enableAudio && !(*writer)->canApply(settings_.audioParams()))) {
        return platform::fail(Error("canApplyOutputSettings() failed"));
    }
    return writer;
}

bool Recording::admitFrame(platform::MediaTime presentationTime) {
    {
        std::lock_guard lock(mutex_);
        // The first admitted frame opens the session at its own time, so the movie starts there
        // rather than at zero; a first frame at 3.2 s opens the session at 3.2 s.
        if (!startTime_) {
            assetWriter_->startSession(presentationTime);
            startTime_ = presentationTime;
        }
    }
    {
        platform::StageTimings::Scope timing("encoder wait");
        // On timeout the frame is neither counted nor appended, and the caller gets false.
        if (!videoWriterInput_->waitUntilReadyForMoreMediaData(kEncoderWait)) return false;
    }
    // The count is taken at admission, so a frame later dropped for want of a pool or buffer is
    // still counted.
    ++numberOfFrames_;
    return true;
}

bool Recording::append(const image::PixelView& image, platform::MediaTime presentationTime) {
    if (!started_ || !admitFrame(presentationTime)) return false;
    auto pool = pixelBufferAdaptor_->pixelBufferPool();
    if (!pool) return true;
    auto buffer = pool->makePixelBuffer();
    if (!buffer) {
        KLOG_ERROR("error: Failed to allocate pixel buffer from pool");
        return true;
    }
    platform::StageTimings::Scope timing("frame copy");
    if (auto drawn = media::drawImage(image, **buffer); !drawn) {
        KLOG_ERROR("error: Failed to draw a frame: " + drawn.error().describe());
        return true;
    }
    (void)pixelBufferAdaptor_->append(std::move(*buffer), presentationTime);
    return true;
}

bool Recording::append(image::PixelBufferPtr frame, platform::MediaTime presentationTime) {
    // A null buffer is refused before admission, so it neither opens the session nor counts.
    if (!started_ || !frame || !admitFrame(presentationTime)) return false;
    (void)pixelBufferAdaptor_->append(std::move(frame), presentationTime);
    return true;
}

void Recording::finish(Completion completion) {
    if (!started_) return;
    stopTimer();
    // The counter returns to 0 at once, without a notification.
    secondsPast_ = 0.0;
    if (audioWriterInput_) audioWriterInput_->markAsFinished();
    videoWriterInput_->markAsFinished();
    // The completion holds the writer until it has read the outcome.
    assetWriter_->finishWriting([writer = assetWriter_, completion = std::move(completion)] {
        platform::Status outcome = outcomeOf(*writer);
        // The outcome is copied into a main-queue task, so a completion runs on the main queue
        // whichever queue finishWriting calls back on.
        if (completion) dispatch::main().async([completion, outcome] { completion(outcome); });
    });
    {
        std::lock_guard lock(mutex_);
        // Clearing the start time lets the next start's first frame open a new session.
        startTime_.reset();
    }
    started_ = false;
}

void Recording::cancel() {
    if (!started_) return;
    stopTimer();
    secondsPast_ = 0.0;
    assetWriter_->cancelWriting();
    {
        std::lock_guard lock(mutex_);
        startTime_.reset();
    }
    started_ = false;
}

void Recording::abandon() {
    std::shared_ptr<media::MovieWriter> writer;
    {
        std::lock_guard lock(mutex_);
        // The flag is set even before start() has made a writer, so a start that runs later fails
        // at its abandoned_ check.
        abandoned_ = true;
        writer = assetWriter_;
    }
    // The writer is abandoned outside the lock, so a slow abandon does not hold up start(),
    // stopTimer() or admitFrame(), which wait on mutex_.
    if (writer) writer->abandon();
}

void Recording::startTimer() {
    secondsPast_ = 0.0;
    // Posts 0 at once, so listeners reset even when no loop is found and no tick will follow.
    postSecondsPast(0.0);
    std::unique_ptr<dispatch::Timer> timer;
    // Its ticks run between the caller's own tasks, so none is under way while the caller
    // finishes or cancels, and the cancelled timer fires no more.
    if (auto loop = callersLoop()) {
        std::weak_ptr<Recording> weak = weak_from_this();
        timer = dispatch::Timer::repeating(
            kTimerInterval,
            [weak] {
                auto self = weak.lock();
                // Each tick adds 0.1, so after 25 ticks the value is about 2.5; it counts ticks,
                // not elapsed wall time.
                if (self) self->secondsPast_ = self->secondsPast_.get() + 0.1;
                postSecondsPast(self ? std::optional<double>(self->secondsPast_.get())
                                     : std::nullopt);
            },
            std::move(loop));
    }
    std::lock_guard lock(mutex_);
    timer_ = std::move(timer);
}

void Recording::stopTimer() {
    std::unique_ptr<dispatch::Timer> timer;
    {
        std::lock_guard lock(mutex_);
        // The timer is moved out under the lock and cancelled after the lock is released, so
        // cancelling never runs while mutex_ is held.
        timer = std::move(timer_);
    }
    if (timer) timer->cancel();
}

}  // namespace korvane
