#pragma once
// SceneRecordingOperation: the first step of a video production. It stages the prepared
// avatar on a stage of its own, applies the dance's animation to the avatar's bones,
// renders the stage offscreen once per key frame of the animation and writes every frame
// into a silent movie at 30 frames a second (so a dance keyed 1/30 s apart plays at its own
// speed). Each frame adds 1 / frame count to the progress; that rate is also offered to the
// operations that depend on this one ("operation.progressRateKey").
//
// The whole recording runs in main() on the production queue's worker thread, which owns
// the stage, the renderer and the frame buffer. The operation ends on the main queue once
// the movie is complete, with the writer's outcome; it fails when the animation reaches no
// bone or the movie cannot be started, and a cancelled recording stops before its next
// frame. A recording that stops before its last frame (cancelled, or a frame that cannot be
// drawn) abandons its movie: nothing of it is left at the output address or beside it. A
// cancellation does that at once, on the cancelling thread, whether or not the recording's
// threads get to run again (lowered threads on a busy machine may not for a long while): no
// frame begins after it, the frame the operation's thread waits for is not waited for, and
// the movie, staged or complete, is gone when cancel() returns. A recording cancelled while
// main() runs ends (cancelled) only when main() has returned: its renderers and render threads
// are gone by then, so whoever waits for the end (the queue) no longer races them inside the
// graphics driver.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/operations/operation_value.h"
#include "app/core/operations/progress_operation.h"
#include "app/dance/default_scene_view.h"
#include "app/dance/prepared_scene.h"
#include "app/dance/record_settings.h"
#include "app/dance/recording.h"
#include "platform/base/result.h"
#include "platform/image/pixel_buffer.h"
#include "platform/scene/offscreen_renderer.h"

namespace korvane {

class FrameWorkers;

class SceneRecordingOperation : public ProgressOperation, public OperationValuePass<double> {
  public:
    // The key the dance tracks are added under.
    static constexpr const char* kAnimationKey = "animation";
    // The message of a stage without a scene.
    static constexpr const char* kCannotRecord = "SceneRecordingOperation can";
    // The start of the message of a dance file that cannot be imported or holds no animation,
    // followed by the cause.
    static constexpr const char* kAnimationUnreadable = "The dance's animation could not be read: ";
    // One movie frame: 1/30 s.
    static constexpr double kMovieFrameSeconds = 0.03333333333333333;
    // The loop never draws more than one frame each 6 ms.
    static constexpr double kMinimumFrameSeconds = 0.006;

    SceneRecordingOperation(PreparedScene preparedScene, const RecordSettings& settings);
    ~SceneRecordingOperation() override;

    void main() override;
    // Any thread. Stops the render workers and abandons the movie at once (Recording::abandon);
    // ends the operation at once unless main() runs, and then main() ends it.
    void cancel() override;
    // Only the first end counts: a cancellation wins over a movie completing after it.
    void finish(FinishedType type) override;
    // The progress one frame adds (1 / frame count), once rendering has started.
    OperationValue<double> operationValue() const override;

    const PreparedScene& preparedScene() const { return preparedScene_; }
    const std::shared_ptr<Recording>& recording() const { return recording_; }
    // The movie clock of the first rendered frame.
    std::optional<double> startTime() const;
    std::optional<double> outputData() const;

    // How long the loop rests after a frame that took `elapsedSeconds`.
    static double restAfterFrame(double elapsedSeconds);

    // How many threads render: 0 (the default) chooses from the cores this process may use;
    // 1 renders on the operation's thread. Before the operation starts.
    void setRenderWorkerCount(int count) { renderWorkerCount_ = count; }
    int renderWorkerCount() const;

  protected:
    // Renders `count` frames spread evenly over `duration` seconds of the animation.
    virtual platform::Status renderFrames(int count, double duration);
    // Draws the stage at the animation time and appends it at the movie time.
    virtual platform::Status renderFrame(double animationTime, double movieTime);
    // The offscreen renderer at the movie's frame size.
    virtual platform::Status setUpRenderer();
    // The frame the renderer draws into, first filled with the palette's "green".
    virtual void makeOffscreenTexture();

  private:
    // Steps 2 to 10: stage, animation, frames. An error fails the operation.
    platform::Status record();
    // What the render workers draw from: their stages (stage w is worker w's) and the times.
    // Filled on the operation's thread before the workers start drawing, read by them after.
    struct RenderPlan {
        std::vector<std::unique_ptr<DefaultSceneView>> stages;
        double startTime = 0;
        double duration = 0;
        int count = 0;
    };
    // Starts `workers` render threads; each sets up its renderer at once and then waits for
    // the plan.
    std::unique_ptr<FrameWorkers> startRenderWorkers(int workers, const RenderPlan& plan);
    // renderFrames on the workers' threads, each with its own renderer and its own stage (a
    // clone of the staged avatar with its animation); the frames are appended in order here.
    // The workers have ended when it returns.
    platform::Status renderFramesInParallel(int count, double duration,
                                            std::unique_ptr<FrameWorkers>& workers,
                                            RenderPlan& plan);
    // Starts the movie and sets the progress each of its `count` frames adds; returns the
    // movie clock of the first frame.
    platform::Result<double> startMovie(int count);
    void endWith(const platform::Status& outcome);
    // The render workers a cancellation stops, while they exist (none: no workers); a
    // cancellation that came first stops them at once.
    void watchWorkers(FrameWorkers* workers);

    PreparedScene preparedScene_;
    std::shared_ptr<Recording> recording_;
    std::unique_ptr<platform::scene::OffscreenRenderer> renderer_;
    std::unique_ptr<DefaultSceneView> sceneView_;
    platform::image::PixelBufferPtr offscreenTexture_;  // RGBA, the renderer's size
    int width_ = 0;
    int height_ = 0;
    mutable std::mutex valuesMutex_;  // what other threads read or end
    std::optional<double> startTime_;
    std::optional<double> outputData_;
    bool ended_ = false;
    bool inMain_ = false;              // main() runs: a cancellation is ended there
    FrameWorkers* workers_ = nullptr;  // watchWorkers()
    int renderWorkerCount_ = 0;
    double startedAt_ = 0;  // monotonic seconds when main() began, for the stage timings
};

}  // namespace korvane
