#include "app/dance/video_generation_model.h"

#include "app/core/logger.h"
#include "app/dance/merge_video_with_sound_operation.h"
#include "app/dance/record_settings.h"
#include "app/dance/scene_recording_operation.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/storage/files.h"
#include "platform/storage/staged_file.h"
#include "platform/storage/stale_files.h"

namespace korvane {

namespace dispatch = platform::dispatch;

std::vector<std::shared_ptr<ProgressOperation>> VEIRecordScene::operations() const {
    const RecordSettings& scene = RecordSettings::scene();
    // Each recording dances its own copy of the avatar: a cancelled recording that is still
    // winding down never shares a node with the one started after it, and the node the
    // production was given (the preview's) is left as it was.
    PreparedScene own = preparedScene_;
    if (own.virtualObject) {
        if (auto copy = PreparedScene::productionCopy(*own.virtualObject)) own.virtualObject = copy;
    }
    auto recording = std::make_shared<SceneRecordingOperation>(std::move(own), scene);
    recording->setProgressRange({0, 0.9});
    auto merge = std::make_shared<MergeVideoWithSoundOperation>(
        scene.outputURL().valueOr({}), preparedScene_.parsedDanceModel.soundUrl,
        RecordSettings::video());
    merge->setProgressRange({0.9, 0.99});
    merge->addDependency(recording);
    return {recording, merge};
}

std::vector<std::shared_ptr<VEInstruction>> VideoGenerationInfo::instructions() const {
    return {std::make_shared<VEIRecordScene>(preparedScene)};
}

std::shared_ptr<VideoGenerationModel> VideoGenerationModel::make(VideoGenerationInfo info) {
    return std::shared_ptr<VideoGenerationModel>(new VideoGenerationModel(std::move(info)));
}

VideoGenerationModel::VideoGenerationModel(VideoGenerationInfo info)
    : videoGenerationInfo_(std::move(info)) {
    operationQueue_.setMaxConcurrentOperationCount(1);
}

bool VideoGenerationModel::operator==(const VideoGenerationModel& other) const {
    const auto& mine = videoGenerationInfo_.preparedScene;
    const auto& theirs = other.videoGenerationInfo_.preparedScene;
    auto modelURL = [](const PreparedScene& scene) {
        return scene.virtualObject ? scene.virtualObject->modelURL() : std::filesystem::path();
    };
    return mine.parsedDanceModel.id == theirs.parsedDanceModel.id &&
           modelURL(mine) == modelURL(theirs);
}

void VideoGenerationModel::start() {
    dispatch::assertMainThread();
    if (alreadyStarted_) return;
    alreadyStarted_ = true;
    // Nothing an earlier production left may pass for this one's movies.
    for (const RecordSettings* settings : {&RecordSettings::scene(), &RecordSettings::video()}) {
        if (auto file = settings->outputURL()) (void)platform::storage::removeItem(*file);
    }
    // Movies a killed process was writing stay hidden in the records folder until removed
    // (staged files, and the partial movies of earlier versions).
    if (auto file = RecordSettings::scene().outputURL()) {
        if (auto removed = platform::storage::removeStaleStagedFiles(file->parent_path());
            !removed) {
            KLOG_ERROR("Could not remove stale partial movies: " + removed.error().describe());
        }
    }
    // A production run again starts from nothing, even after one that finished.
    if (isFinished.get()) isFinished = false;
    if (currentProgress.get() != 0.0) currentProgress = 0.0;

    std::vector<OperationWithAction> groups;
    for (const auto& instruction : videoGenerationInfo_.instructions()) {
        groups.push_back({instruction->operations(), OperationWithAction::Action::none});
    }
    std::vector<std::shared_ptr<ProgressOperation>> operations;
    for (const auto& group : groups) {
        operations.insert(operations.end(), group.operations.begin(), group.operations.end());
    }

    int production;
    {
        std::lock_guard lock(mutex_);
        production = ++production_;
        running_ = operations;
        failure_.reset();
        observations_.clear();
    }
    error = std::nullopt;
    std::weak_ptr<VideoGenerationModel> weak = weak_from_this();
    for (const auto& operation : operations) {
        // Set on the workers' threads; Published delivers in the order of the sets. A
        // cancelled production's last reports are dropped.
        operation->setProgressCallback([weak, production](double progress) {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex_);
                if (production != self->production_) return;
            }
            self->currentProgress = progress;
        });
        watch(operation, production);  // before the queue watches it: a failure acts first
    }
    for (const auto& operation : operations) operationQueue_.addOperation(operation);

    // The queue runs one operation at a time in the order given, so this runs after every
    // step has ended, whatever way.
    operationQueue_.addOperation([self = shared_from_this(), production] {
        // The steps, with their stages, encoders and readers, go now, and the heap they
        // freed goes back to the system (the renderers' raised trim threshold keeps it
        // otherwise): an app that stays open after a production holds what it held before.
        {
            std::lock_guard lock(self->mutex_);
            if (production == self->production_) {
                self->running_.clear();
                self->observations_.clear();
            }
        }
        platform::scene::releaseFreedRenderingMemory();
        std::weak_ptr<VideoGenerationModel> weak = self;
        dispatch::main().async([weak, production] {
            auto model = weak.lock();
            if (!model) return;
            std::optional<platform::Error> failure;
            {
                std::lock_guard lock(model->mutex_);
                if (production != model->production_) return;  // cancelled meanwhile
                failure = model->failure_;
            }
            if (failure) model->error = failure;
            model->isFinished = true;
        });
    });
}

void VideoGenerationModel::cancel() {
    dispatch::assertMainThread();
    alreadyStarted_ = false;
    {
        std::lock_guard lock(mutex_);
        ++production_;
        running_.clear();
    }
    // Last first: a step is cancelled before the one it waits for ends, so it never starts.
    auto operations = operationQueue_.operations();
    for (auto it = operations.rbegin(); it != operations.rend(); ++it) (*it)->cancel();
}

void VideoGenerationModel::watch(const std::shared_ptr<ProgressOperation>& operation,
                                 int production) {
    std::weak_ptr<VideoGenerationModel> weak = weak_from_this();
    std::weak_ptr<ProgressOperation> weakOperation = operation;
    auto observation = operation->observe([weak, weakOperation, production](
                                              const std::string& key,
                                              dispatch::Operation::Change change) {
        if (key != dispatch::Operation::kIsFinished || change != dispatch::Operation::Change::did) {
            return;
        }
        auto self = weak.lock();
        auto finished = weakOperation.lock();
        if (!self || !finished) return;
        const auto state = finished->state();
        if (state.kind == AsyncOperation::State::Kind::finished &&
            state.finishedType.kind == AsyncOperation::FinishedType::Kind::failure) {
            self->stepFailed(production,
                             state.finishedType.error.value_or(platform::Error("failed")));
        }
    });
    std::lock_guard lock(mutex_);
    observations_.push_back(std::move(observation));
}

void VideoGenerationModel::stepFailed(int production, const platform::Error& failure) {
    std::vector<std::shared_ptr<ProgressOperation>> rest;
    {
        std::lock_guard lock(mutex_);
        if (production != production_ || failure_) return;
        failure_ = failure;
        rest = running_;
    }
    KLOG_ERROR("Video production failed: " + failure.describe());
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
        if (!(*it)->isFinished()) (*it)->cancel();
    }
}

}  // namespace korvane
