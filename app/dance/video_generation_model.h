#pragma once
// Video production: one prepared scene becomes the final dance video in two steps on one
// serial operation queue: the recording of the avatar dancing into a silent movie (progress
// 0 to 0.9) and its merge with the dance's sound (0.9 to 0.99). The movie files are those
// of the "scene" and "video" record settings; the screens play and share the latter.
//
// VideoGenerationModel owns one production and publishes its progress, its error and its
// end. start() and cancel() come from the main loop (asserted); progress is published from
// the workers' threads, in the order the steps report it, so a subscriber's last value is
// currentProgress.get(); the error and isFinished only on the main loop, the error first.
//
// The movie files are shared by every production in the home, in this process or another
// (the window app and `korvane produce`): a production owns the records folder, by the
// advisory lock ".production-lock" in it, from before it removes the earlier movies until
// its last step has ended (or, cancelled, until its steps have wound down). While another
// production holds it, this one waits on its queue's thread and says so in
// waitingForRecords. At its end, still owning the records, it keeps its final movie under
// a private name of its own beside it (the same file, linked): ownMovie() hands that on, so
// a movie another production writes later never passes for this one's. The private movie
// goes when the model does, or when it starts again or is cancelled.
//
// Before it renders, a production checks the dance's sound as the merge will: a sound the
// merge would refuse (damaged, or without the video track it pairs with) fails the production
// at once rather than after the whole recording. A valid sound of any length is merged.
//
// A production starts by removing both movie files, so nothing of an earlier production
// can pass for this one's, and the partial movies of processes that were killed while
// writing; its progress starts again from 0 and isFinished from false. Each recording works
// on its own copy of the avatar's node. A failed step ends the production: the steps after it are
// cancelled, the error is published and then isFinished. A cancelled production publishes
// neither, and leaves neither movie behind: nothing of it, staged or complete, is in the records
// when cancel() returns, whether or not its threads get to run again. When a production ends
// (but for a cancellation), its steps are let go and the heap they freed is given back to the
// system, as when a `produce` process exits; and when the model goes (its screens closed), the
// heap freed since is given back on the main loop's next turn, so an app that stays open holds
// what it held before the production. When the app ends (its window closed, its display lost) a
// production under way is cancelled, so nothing it made or staged is left behind, and not waited
// for: its steps wind down on their threads, lowered ones perhaps, which a busy machine may not
// run for a long while, and they are left to end with the process
// (platform::system::Application::leaveWorkToEndWithTheProcess; korvane::endProcess).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/core/operations/operation_with_action.h"
#include "app/core/operations/progress_operation.h"
#include "app/dance/prepared_scene.h"
#include "platform/base/cancellable.h"
#include "platform/base/error.h"
#include "platform/base/result.h"
#include "platform/dispatch/operation_queue.h"
#include "platform/dispatch/thread_priority.h"
#include "platform/reactive/published.h"

namespace korvane {

// One step of a production: its operations in the order they run, linked by dependencies
// where one takes another's result.
class VEInstruction {
  public:
    virtual ~VEInstruction() = default;
    virtual std::vector<std::shared_ptr<ProgressOperation>> operations() const = 0;
};

// Records the prepared scene over 0...0.9 with the "scene" settings, then merges the
// recording with the dance's sound over 0.9...0.99 with the "video" settings. Built anew on
// each call.
class VEIRecordScene final : public VEInstruction {
  public:
    explicit VEIRecordScene(PreparedScene preparedScene)
        : preparedScene_(std::move(preparedScene)) {}
    const PreparedScene& preparedScene() const { return preparedScene_; }
    std::vector<std::shared_ptr<ProgressOperation>> operations() const override;

  private:
    PreparedScene preparedScene_;
};

struct VideoGenerationInfo {
    PreparedScene preparedScene;

    // One recording step over the prepared scene.
    std::vector<std::shared_ptr<VEInstruction>> instructions() const;
};

class VideoGenerationModel : public std::enable_shared_from_this<VideoGenerationModel> {
  public:
    static constexpr const char* kQueueName = "com.n58rivers.korvane.video_processing";
    // The advisory lock file in the records folder that every production takes.
    static constexpr const char* kRecordsLockName = ".production-lock";

    static std::shared_ptr<VideoGenerationModel> make(VideoGenerationInfo info);
    ~VideoGenerationModel();
    VideoGenerationModel(const VideoGenerationModel&) = delete;
    VideoGenerationModel& operator=(const VideoGenerationModel&) = delete;

    // Queues the production once; a second call does nothing until a cancellation. In the
    // background (a production started ahead, while the person watches the preview), its
    // steps run on threads of lower priority, and so does every thread they make (the
    // renderers', the encoder's): it takes the CPU the screens leave. Its threads stay
    // lowered, also for a later start.
    void start(
        platform::dispatch::ThreadPriority priority = platform::dispatch::ThreadPriority::normal);
    // Stops the production: every queued operation is cancelled and nothing more is
    // published but, at most, the progress of the unit of work under way. Its movies, staged
    // or complete, are gone when this returns, and none appears later; its steps stop at their
    // next frame or sample and the records stay held until the one under way has wound down.
    // A later start runs the production again with new operations.
    void cancel();

    // 0...1 for the whole production; 0.99 once every step has run to its end. Set on the
    // operations' threads: a subscriber hears it there (receiveOn to move it).
    platform::reactive::Published<double> currentProgress{0.0};
    // The first step that failed, published just before isFinished.
    platform::reactive::Published<std::optional<platform::Error>> error;
    // True once the production has ended, whatever way but cancelled.
    platform::reactive::Published<bool> isFinished{false};
    // True while the production waits for another one in the same home to release the
    // movie files; set on the queue's thread.
    platform::reactive::Published<bool> waitingForRecords{false};

    // The final movie of the production that finished, under its private name; any thread.
    // Fails when the production made none.
    platform::Result<std::filesystem::path> ownMovie() const;

    const VideoGenerationInfo& videoGenerationInfo() const { return videoGenerationInfo_; }
    platform::dispatch::OperationQueue& operationQueue() { return operationQueue_; }
    bool alreadyStarted() const { return alreadyStarted_; }

    // The same dance (by id) with the same avatar model file.
    bool operator==(const VideoGenerationModel& other) const;

  private:
    explicit VideoGenerationModel(VideoGenerationInfo info);
    // Watches an operation's end: a failure cancels the rest of its production.
    void watch(const std::shared_ptr<ProgressOperation>& operation, int production);
    void stepFailed(int production, const platform::Error& error);
    // A step's progress, on a worker's thread; dropped when the production was cancelled.
    void stepProgressed(int production, double progress);
    // On the main loop after the last step: the error, if any, then isFinished.
    void productionEnded(int production);

    struct RecordsLease;
    class TakeRecords;
    class CheckSound;
    // The app ends: a production under way is cancelled, so that nothing it made or staged
    // outlives the process, and left to end with the process.
    void endWithTheApp();
    // Keeps the production's final movie under a private name, while its records are held.
    void keepMovie(int production, RecordsLease& lease);
    // Removes the private movie of an earlier production.
    void dropMovie();

    VideoGenerationInfo videoGenerationInfo_;
    platform::dispatch::OperationQueue operationQueue_{kQueueName};
    bool alreadyStarted_ = false;  // main loop only

    mutable std::mutex mutex_;  // what the operations' threads report
    int production_ = 0;        // counts starts, so a cancelled production's reports are ignored
    std::vector<std::shared_ptr<ProgressOperation>> running_;
    std::optional<platform::Error> failure_;
    std::vector<platform::Cancellable> observations_;
    std::shared_ptr<RecordsLease> lease_;         // the running production's hold on the records
    std::optional<std::filesystem::path> movie_;  // the finished production's private movie
    platform::Cancellable termination_;           // the app's end cancels the production
};

}  // namespace korvane
