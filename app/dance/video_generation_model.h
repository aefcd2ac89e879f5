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
// A production starts by removing both movie files, so nothing of an earlier production
// can pass for this one's, and the partial movies of processes that were killed while
// writing; its progress starts again from 0 and isFinished from false. Each recording works
// on its own copy of the avatar's node. A failed step ends the production: the steps after it are
// cancelled, the error is published and then isFinished. A cancelled production publishes
// neither. When a production ends (but for a cancellation), its steps are let go and the
// heap they freed is given back to the system, as when a `produce` process exits.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/core/operations/operation_with_action.h"
#include "app/core/operations/progress_operation.h"
#include "app/dance/prepared_scene.h"
#include "platform/base/cancellable.h"
#include "platform/base/error.h"
#include "platform/dispatch/operation_queue.h"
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

    static std::shared_ptr<VideoGenerationModel> make(VideoGenerationInfo info);
    VideoGenerationModel(const VideoGenerationModel&) = delete;
    VideoGenerationModel& operator=(const VideoGenerationModel&) = delete;

    // Queues the production once; a second call does nothing until a cancellation.
    void start();
    // Stops the production: every queued operation is cancelled and nothing more is
    // published but, at most, the progress of the unit of work under way. A later start
    // runs the production again with new operations.
    void cancel();

    // 0...1 for the whole production; 0.99 once every step has run to its end. Set on the
    // operations' threads: a subscriber hears it there (receiveOn to move it).
    platform::reactive::Published<double> currentProgress{0.0};
    // The first step that failed, published just before isFinished.
    platform::reactive::Published<std::optional<platform::Error>> error;
    // True once the production has ended, whatever way but cancelled.
    platform::reactive::Published<bool> isFinished{false};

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

    VideoGenerationInfo videoGenerationInfo_;
    platform::dispatch::OperationQueue operationQueue_{kQueueName};
    bool alreadyStarted_ = false;  // main loop only

    std::mutex mutex_;    // what the operations' threads report
    int production_ = 0;  // counts starts, so a cancelled production's reports are ignored
    std::vector<std::shared_ptr<ProgressOperation>> running_;
    std::optional<platform::Error> failure_;
    std::vector<platform::Cancellable> observations_;
};

}  // namespace korvane
