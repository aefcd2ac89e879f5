/*
 * Records a dance as a silent movie: main() runs record() on the operation's thread, which loads
 * the avatar, imports the dance's animation, stages the avatar in a DefaultSceneView, retargets
 * the animation onto it and then draws one frame per key frame into recording_. With one render
 * thread, renderFrames draws each frame into offscreenTexture_ with renderer_. With several,
 * FrameWorkers draw on their own threads from a RenderPlan of cloned stages, and
 * renderFramesInParallel appends their frames. valuesMutex_ guards what other threads read or
 * change: startTime_, outputData_, ended_, inMain_ and workers_. A completed movie ends the
 * operation through endWith once the recording finishes; errors and cancellations end it through
 * finish(), which acts only on its first call.
 */
#include "app/dance/scene_recording_operation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/core/logger.h"
#include "app/core/named_colors.h"
#include "app/core/time_checker.h"
#include "app/dance/damaged_cache_file.h"
#include "app/dance/frame_workers.h"
#include "platform/base/bind_weak.h"
#include "platform/base/stage_timings.h"
#include "platform/dispatch/main_loop.h"
#include "platform/scene/model_import.h"

namespace korvane {

namespace image = platform::image;
namespace media = platform::media;
namespace scene = platform::scene;
using platform::fail;

namespace {

// Seconds on the steady clock since its epoch. Only differences from it reach the movie, because
// every append subtracts startTime_, which is taken from this clock at the first frame.
double mediaTimeNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The Recording is made from the settings here, so its settings exist before main() runs;
// setUpRenderer and startRenderWorkers read the frame size from them.
SceneRecordingOperation::SceneRecordingOperation(PreparedScene preparedScene,
                                                 const RecordSettings& settings)
    : preparedScene_(std::move(preparedScene)), recording_(Recording::make(settings)) {}

SceneRecordingOperation::~SceneRecordingOperation() {
    KLOG_INFO("deinit SceneRecordingOperation");
}

std::optional<double> SceneRecordingOperation::startTime() const {
    std::lock_guard lock(valuesMutex_);
    return startTime_;
}

std::optional<double> SceneRecordingOperation::outputData() const {
    std::lock_guard lock(valuesMutex_);
    return outputData_;
}

OperationValue<double> SceneRecordingOperation::operationValue() const {
    // The progress-rate key paired with outputData(), which stays empty until startMovie has
    // stored 1 / frame count.
    return {OperationKey<double>{operation_keys::progressRateKey}, outputData()};
}

double SceneRecordingOperation::restAfterFrame(double elapsedSeconds) {
    // Tops a frame up to kMinimumFrameSeconds: a frame drawn in 0.002 s rests 0.004 s, which the
    // loops sleep as 4000 µs; a frame of 0.006 s or more rests 0.
    return elapsedSeconds < kMinimumFrameSeconds ? kMinimumFrameSeconds - elapsedSeconds : 0.0;
}

void SceneRecordingOperation::main() {
    {
        // inMain_ tells cancel() that this thread will end a cancelled operation itself, so the
        // end waits until the renderer and render threads are gone.
        std::lock_guard lock(valuesMutex_);
        inMain_ = true;
    }
    // A default Status is success, so when the operation was cancelled before main(), only the
    // cancellation branch below ends it.
    platform::Status outcome;
    if (!isCancelled()) {
        startedAt_ = platform::StageTimings::monotonicSeconds();
        outcome = record();
        // The renderer belongs to this thread: it goes here, whatever the outcome.
        renderer_.reset();
    }
    {
        std::lock_guard lock(valuesMutex_);
        inMain_ = false;
    }
    // A cancellation during main() left the end to here.
    if (isCancelled()) {
        finish(FinishedType::cancelled());
    } else if (!outcome) {
        endWith(outcome);
    }
}

void SceneRecordingOperation::cancel() {
    // The mark first: main() reads it after it has stopped running.
    Operation::cancel();
    bool inMain;
    {
        std::lock_guard lock(valuesMutex_);
        // No frame begins from now on, and the operation's thread no longer waits for one.
        if (workers_) workers_->stop();
        // Read under the lock main() uses to set and clear inMain_: either main() still runs and
        // will see the cancellation mark, or it has cleared inMain_ and this call ends the
        // operation. finish() ignores a second end in either case.
        inMain = inMain_;
    }
    // The movie goes now, not when this recording's threads next get to run.
    recording_->abandon();
    if (inMain) return;
    finish(FinishedType::cancelled());
}

void SceneRecordingOperation::watchWorkers(FrameWorkers* workers) {
    std::lock_guard lock(valuesMutex_);
    workers_ = workers;
    // Checking the mark under the lock covers a cancel() that ran before workers_ was set: its
    // stop happens here instead.
    if (workers_ && isCancelled()) workers_->stop();
}

void SceneRecordingOperation::finish(FinishedType type) {
    {
        std::lock_guard lock(valuesMutex_);
        // Later calls return before the timings and the memory release, so those happen once.
        if (ended_) return;
        ended_ = true;
    }
    // startedAt_ stays 0 when main() never began recording, so no whole-recording time is added
    // for an operation cancelled before it started.
    if (startedAt_ > 0) {
        platform::StageTimings::add("recording (whole)",
                                    platform::StageTimings::monotonicSeconds() - startedAt_, 0);
    }
    // The renderers and the movie's encoder are gone: the merge after this recording starts
    // from the memory they held.
    scene::releaseFreedRenderingMemory();
    ProgressOperation::finish(std::move(type));
}

void SceneRecordingOperation::endWith(const platform::Status& outcome) {
    if (outcome) {
        finish(FinishedType::success());
    } else {
        finish(FinishedType::failure(outcome.error()));
    }
}

platform::Status SceneRecordingOperation::record() {
    auto& avatar = preparedScene_.virtualObject;
    if (!avatar) return fail("SceneRecordingOperation has no avatar to record");
    avatar->load();  // the production's copy is loaded already
    const int workers = renderWorkerCount();
    // Declared before the workers, which read it: it goes after they have ended.
    RenderPlan plan;
    std::unique_ptr<FrameWorkers> frames;
    // A cancellation no longer reaches the workers once this returns, before they go.
    struct Unwatched {
        SceneRecordingOperation& operation;
        ~Unwatched() { operation.watchWorkers(nullptr); }
    } unwatched{*this};
    // With one render thread, the renderer and frame buffer are made here on this thread, before
    // the import. With several, the workers make theirs after the import below.
    if (workers <= 1) {
        platform::StageTimings::Scope timing("renderer set-up");
        if (auto ready = setUpRenderer(); !ready) return ready;
        makeOffscreenTexture();
    }

    const auto& dance = preparedScene_.parsedDanceModel;
    // Held in an optional so that reset() ends the timing right after the import instead of at the
    // end of record().
    std::optional<platform::StageTimings::Scope> importing(std::in_place, "dance import");
    auto imported = scene::ImportedModel::import(dance.animationURL, {true, false});
    if (!imported) {
        forgetDamagedCacheFile(dance.animationURL);
        return fail(std::string(kAnimationUnreadable) + imported.error().describe());
    }
    // The animation is looked up under the file's stem plus "-1": a file whose stem is spin gives
    // "spin-1".
    const std::string animationKey = dance.animationURL.stem().string() + "-1";
    auto animationScene = imported->animationScene(animationKey);
    if (!animationScene) {
        forgetDamagedCacheFile(dance.animationURL);
        return fail(std::string(kAnimationUnreadable) + dance.animationURL.filename().string() +
                    " holds no animation \"" + animationKey + "\"");
    }
    importing.reset();
    // Returning success on cancellation leaves the end to main(), which sees the mark and finishes
    // as cancelled.
    if (isCancelled()) return {};
    if (workers > 1) {
        // The renderers' contexts and shaders are made on the workers' threads while this one
        // stages the avatar and retargets the dance (the longer of the two). Not before the
        // import: a production cancelled at once ends without setting up a renderer, which
        // cannot be interrupted.
        frames = startRenderWorkers(workers, plan);
        watchWorkers(frames.get());
    }

    // This is the stage the animation is applied to; when rendering in parallel it becomes stage 0
    // of the plan.
    sceneView_ = std::make_unique<DefaultSceneView>();
    if (auto staged = sceneView_->setObject(avatar, dance.sceneParameters, dance.backgroundImage);
        !staged) {
        return staged;
    }
    sceneView_->setEnableFloor(true);
    sceneView_->updateFloor();

    auto settings = scene::AnimationSettings::defaults();
    // The dance is played through once.
    settings.repeatCount = 1;
    if (!sceneView_->scene()) return fail(kCannotRecord);
    if (isCancelled()) return {};
    // A cancellation stops the retargeting too, so a cancelled recording ends promptly.
    std::optional<platform::StageTimings::Scope> retargeting(std::in_place, "retarget");
    auto applied = VirtualObject::applySkeletalAnimation(*animationScene, kAnimationKey, settings,
                                                         sceneView_->scene()->rootNode(),
                                                         [this] { return isCancelled(); });
    retargeting.reset();
    if (isCancelled()) return {};
    // An animation that reaches no bone would make an empty movie.
    if (applied.keyFrameCount <= 0) {
        return fail("SceneRecordingOperation: the dance's animation moves no bone of the avatar");
    }
    // frames is set only when workers > 1, so this follows the choice made before the import.
    if (frames)
        return renderFramesInParallel(applied.keyFrameCount, applied.duration, frames, plan);
    return renderFrames(applied.keyFrameCount, applied.duration);
}

int SceneRecordingOperation::renderWorkerCount() const {
    // A count given to setRenderWorkerCount wins; 0 or less falls back to
    // FrameWorkers::workerCountFor on the available cores.
    if (renderWorkerCount_ > 0) return renderWorkerCount_;
    return FrameWorkers::workerCountFor(FrameWorkers::availableCores());
}

std::unique_ptr<FrameWorkers> SceneRecordingOperation::startRenderWorkers(int workers,
                                                                          const RenderPlan& plan) {
    const auto& size = recording_->settings().frameSize;
    width_ = static_cast<int>(size.width);
    height_ = static_cast<int>(size.height);
    const platform::Color clear{0, 1, 0, 1};
    // Plain copies for the factory, which runs on the workers' threads. plan is captured by
    // reference: it lives in record() and outlives the workers.
    const int width = width_, height = height_;
    FrameWorkers::DrawerFactory factory =
        [&plan, clear, width, height](int worker) -> platform::Result<FrameWorkers::Drawer> {
        std::shared_ptr<scene::OffscreenRenderer> renderer;
        {
            platform::StageTimings::Scope timing("renderer set-up");
            auto made = scene::OffscreenRenderer::create({width, height});
            if (!made)
                return fail("SceneRecordingOperation cannot render: " + made.error().describe());
            renderer = std::move(made).value();
        }
        // The plan is complete once the workers start drawing.
        return FrameWorkers::Drawer([renderer, &plan, worker, clear](
                                        int index, image::PixelBuffer& into) -> platform::Status {
            platform::StageTimings::Scope timing("render");
            // Worker w draws only stage w, so no two threads evaluate the same scene.
            DefaultSceneView& stage = *plan.stages[size_t(worker)];
            // Frames are spread evenly over the animation: with a duration of 3 s and a count of
            // 90, frame 45 is drawn at startTime + 1.5 s.
            return renderer->render(*stage.scene(), stage.pointOfView(),
                                    plan.startTime + (plan.duration / plan.count) * index, clear,
                                    into);
        });
    };
    return std::make_unique<FrameWorkers>(workers, 2 * workers, width, height, std::move(factory));
}

platform::Status SceneRecordingOperation::renderFramesInParallel(
    int count, double duration, std::unique_ptr<FrameWorkers>& workerThreads, RenderPlan& plan) {
    if (isCancelled()) return {};
    const int workers = renderWorkerCount();
    // Stage 0 is the one the animation was applied to; the others dance clones of its
    // avatar, animation included, on stages placed the same way.
    auto& stages = plan.stages;
    {
        platform::StageTimings::Scope timing("stage clones");
        const auto& dance = preparedScene_.parsedDanceModel;
        // One clone per extra worker, but never more than count - 1: with 4 workers and 2 frames,
        // only one clone is made.
        for (int w = 1; w < workers && w < count; ++w) {
            auto copy = PreparedScene::productionCopy(*sceneView_->object());
            if (!copy) return fail(kCannotRecord);
            auto stage = std::make_unique<DefaultSceneView>();
            if (auto staged = stage->setObject(copy, dance.sceneParameters, dance.backgroundImage);
                !staged) {
                return staged;
            }
            stage->setEnableFloor(true);
            stage->updateFloor();
            if (!stage->scene()) return fail(kCannotRecord);
            stages.push_back(std::move(stage));
        }
    }
    // The staged avatar moves into the plan as stage 0, which leaves sceneView_ empty until
    // StagesBack puts it back.
    stages.insert(stages.begin(), std::move(sceneView_));
    // The stages are this thread's again once the workers have ended, however this ends.
    struct StagesBack {
        SceneRecordingOperation& operation;
        std::unique_ptr<FrameWorkers>& frames;
        RenderPlan& plan;
        std::unique_ptr<DefaultSceneView>& sceneView;
        // The order matters: the workers are unwatched, frames.reset() ends the worker threads,
        // and only then is stage 0 taken out of the plan they read.
        ~StagesBack() {
            operation.watchWorkers(nullptr);
            frames.reset();
            sceneView = std::move(plan.stages.front());
        }
    } stagesBack{*this, workerThreads, plan, sceneView_};
    FrameWorkers& frames = *workerThreads;

    auto started = startMovie(count);
    if (!started) return fail(started.error());
    const double t0 = *started;
    // An animation starts at the first time it is evaluated: every stage starts at the first
    // frame's time, as the one stage of a single renderer does.
    for (const auto& stage : stages)
        stage->scene()->rootNode()->evaluateAnimations(t0, scene::Mat4(1.0f));
    TimeChecker::check("Start render", "");
    // The times are filled only after t0 is known and before frames.start lets the workers draw.
    plan.startTime = t0;
    plan.duration = duration;
    plan.count = count;
    frames.start(count);

    platform::Status outcome;
    bool ended = false;
    for (int i = 0; i < count; ++i) {
        if (isCancelled()) {
            ended = true;
            break;
        }
        const auto frameStart = std::chrono::steady_clock::now();
        auto frame = frames.next();
        // A failure fails the recording. An empty frame means the workers were stopped, and it is
        // handled like a cancellation.
        if (!frame) {
            outcome = fail(frame.error());
            break;
        }
        if (!*frame) {
            ended = true;
            break;
        }
        // The movie advances 1/30 s per frame whatever the animation step: frame 45 is appended at
        // 1.5 s of the movie.
        const double movieTime = t0 + i * kMovieFrameSeconds;
        double start;
        {
            std::lock_guard lock(valuesMutex_);
            // The first appended frame fixes startTime_, so it sits at movie time 0 and frame i at
            // i/30 s.
            if (!startTime_) startTime_ = movieTime;
            start = *startTime_;
        }
        // The encoder takes the renderer's RGBA frame as it is; the workers draw the next
        // frames into new buffers.
        (void)recording_->append(std::move(*frame),
                                 platform::MediaTime::fromSeconds(
                                     movieTime - start, recording_->settings().movieTimeScale));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
        if (double rest = restAfterFrame(elapsed); rest > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(std::lround(rest * 1e6)));
        }
        advanceProgress();
    }
    // Stops the workers whether the loop completed, was cut short or failed.
    frames.stop();
    if (!outcome || ended) {
        recording_->cancel();  // a movie cut short is no recording of the dance
        return outcome;
    }
    // Success ends later: endWith, bound weakly to this operation, receives the writer's outcome.
    recording_->finish(platform::bindWeak(this, &SceneRecordingOperation::endWith));
    return {};
}

platform::Result<double> SceneRecordingOperation::startMovie(int count) {
    if (auto started = recording_->start(); !started) return fail(started.error());
    // With 90 frames, each adds about 0.0111. count is at least 1, because record() rejects a
    // key-frame count of 0 or less.
    const double rate = 1.0 / count;
    {
        std::lock_guard lock(valuesMutex_);
        outputData_ = rate;
    }
    setProgressRate(rate);
    return mediaTimeNow();
}

platform::Status SceneRecordingOperation::setUpRenderer() {
    const auto& size = recording_->settings().frameSize;
    // Stored for makeOffscreenTexture, which sizes its buffer from width_ and height_.
    width_ = static_cast<int>(size.width);
    height_ = static_cast<int>(size.height);
    auto renderer = scene::OffscreenRenderer::create({width_, height_});
    if (!renderer)
        return fail("SceneRecordingOperation cannot render: " + renderer.error().describe());
    renderer_ = std::move(renderer).value();
    return {};
}

void SceneRecordingOperation::makeOffscreenTexture() {
    const platform::Color green = namedColor("green");
    auto byte = [](float component) {
        // Clamps a colour component to 0..1 and rounds it to a byte: 0.5 becomes 128.
        return static_cast<std::uint8_t>(std::lround(std::clamp(component, 0.0f, 1.0f) * 255.0f));
    };
    // Alpha premultiplied, as the renderer stores its pixels.
    const std::uint8_t pixel[4] = {byte(green.red * green.alpha), byte(green.green * green.alpha),
                                   byte(green.blue * green.alpha), byte(green.alpha)};
    offscreenTexture_ = image::PixelBuffer::create(width_, height_, image::PixelFormat::rgba32);
    // If no buffer can be made, offscreenTexture_ stays empty, and renderFrame fails on the first
    // frame with "no frame to render into".
    if (!offscreenTexture_) return;
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* row = offscreenTexture_->row(y);
        // Four bytes per pixel, so pixel x starts at byte 4x of its row.
        for (int x = 0; x < width_; ++x) std::copy(pixel, pixel + 4, row + size_t(x) * 4);
    }
}

platform::Status SceneRecordingOperation::renderFrames(int count, double duration) {
    if (isCancelled()) return {};
    auto started = startMovie(count);
    if (!started) return fail(started.error());
    const double t0 = *started;
    TimeChecker::check("Start render", "");
    for (int i = 0; i < count; ++i) {
        // A cancellation or a failed frame discards the movie before returning. A cancellation
        // returns success so that main() ends the operation as cancelled.
        if (isCancelled()) {
            recording_->cancel();
            return {};
        }
        const auto frameStart = std::chrono::steady_clock::now();
        // Animation time advances by duration / count per frame while movie time advances by 1/30
        // s, as in renderFramesInParallel.
        if (auto drawn = renderFrame(t0 + (duration / count) * i, t0 + i * kMovieFrameSeconds);
            !drawn) {
            recording_->cancel();
            return drawn;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
        if (double rest = restAfterFrame(elapsed); rest > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(std::lround(rest * 1e6)));
        }
        advanceProgress();
    }
    recording_->finish(platform::bindWeak(this, &SceneRecordingOperation::endWith));
    return {};
}

platform::Status SceneRecordingOperation::renderFrame(double animationTime, double movieTime) {
    // A movie that has not started draws nothing, and the frame counts as a success.
    if (!recording_->isStarted()) return {};
    double start;
    {
        std::lock_guard lock(valuesMutex_);
        if (!startTime_) startTime_ = movieTime;
        start = *startTime_;
    }
    if (!offscreenTexture_) return fail("no frame to render into");
    const platform::Color clear{0, 1, 0, 1};
    {
        platform::StageTimings::Scope timing("render");
        if (auto drawn = renderer_->render(*sceneView_->scene(), sceneView_->pointOfView(),
                                           animationTime, clear, *offscreenTexture_);
            !drawn) {
            return drawn;
        }
    }
    const auto frame = image::PixelView::of(*offscreenTexture_);
    const auto& settings = recording_->settings();
    (void)recording_->append(
        frame, platform::MediaTime::fromSeconds(movieTime - start, settings.movieTimeScale));

    return {};
}

}  // namespace korvane
