#include "app/dance/video_generation_model.h"

#include <chrono>
#include <condition_variable>

#include "app/core/logger.h"
#include "app/dance/merge_video_with_sound_operation.h"
#include "app/dance/record_settings.h"
#include "app/dance/scene_recording_operation.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/storage/file_lock.h"
#include "platform/storage/files.h"
#include "platform/storage/staged_file.h"
#include "platform/storage/stale_files.h"
#include "platform/system/application.h"

namespace korvane {

namespace dispatch = platform::dispatch;
namespace fs = std::filesystem;
using platform::fail;

namespace {

// How often a production waiting for the records looks again.
constexpr auto kRecordsRetryInterval = std::chrono::milliseconds(100);

// Nothing an earlier production left may pass for this one's movies, and movies a killed
// process was writing stay hidden in the records folder until removed (staged files, and the
// partial movies of earlier versions). Only while the records are this production's.
void removeMovies() {
    for (const RecordSettings* settings : {&RecordSettings::scene(), &RecordSettings::video()}) {
        if (auto file = settings->outputURL()) (void)platform::storage::removeItem(*file);
    }
}

void clearRecords() {
    removeMovies();
    if (auto file = RecordSettings::scene().outputURL()) {
        if (auto removed = platform::storage::removeStaleStagedFiles(file->parent_path());
            !removed) {
            KLOG_ERROR("Could not remove stale partial movies: " + removed.error().describe());
        }
    }
}

}  // namespace

// A production's hold on the records folder; released once, from whichever thread ends it.
struct VideoGenerationModel::RecordsLease {
    bool held() {
        std::lock_guard lock(mutex);
        return records.has_value();
    }
    // True once held; false while another holder has the records.
    platform::Result<bool> take() {
        std::lock_guard lock(mutex);
        if (records) return true;
        auto movie = RecordSettings::video().outputURL();
        if (!movie) return fail("Cannot use the records folder: " + movie.error().describe());
        auto taken =
            platform::storage::FileLock::tryAcquire(movie->parent_path() / kRecordsLockName);
        if (!taken) return fail("Cannot use the records folder: " + taken.error().describe());
        if (!*taken) return false;
        records = std::move(*taken);
        clearRecords();
        return true;
    }
    void release() {
        std::optional<platform::storage::FileLock> gone;
        std::lock_guard lock(mutex);
        gone.swap(records);
    }
    // A cancelled production's movies go at once, while the records stay held.
    void removeCancelledMovies() {
        std::lock_guard lock(mutex);
        if (records) removeMovies();
    }
    // A cancelled production's end: the movies it made go (a recording that completed just
    // before the cancellation came, say), then the records.
    void releaseCancelled() {
        std::optional<platform::storage::FileLock> gone;
        std::lock_guard lock(mutex);
        if (records) removeMovies();
        gone.swap(records);
    }

    std::mutex mutex;
    std::optional<platform::storage::FileLock> records;
};

// The first step of a production: waits on the queue's thread until the records are free
// (a cancellation ends the wait at once) and takes them.
class VideoGenerationModel::TakeRecords final : public dispatch::Operation {
  public:
    TakeRecords(std::weak_ptr<VideoGenerationModel> model, std::shared_ptr<RecordsLease> lease,
                int production)
        : model_(std::move(model)), lease_(std::move(lease)), production_(production) {}

    void main() override {
        bool waiting = false;
        while (!isCancelled()) {
            auto taken = lease_->take();
            if (!taken) {
                if (auto model = model_.lock()) model->stepFailed(production_, taken.error());
                break;
            }
            if (*taken) break;
            if (!waiting) {
                waiting = true;
                KLOG_INFO("Waiting for another production in this home to finish");
                if (auto model = model_.lock()) model->waitingForRecords = true;
            }
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, kRecordsRetryInterval, [this] { return woken_; });
        }
        if (waiting) {
            if (auto model = model_.lock()) model->waitingForRecords = false;
        }
    }

    void cancel() override {
        Operation::cancel();
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        wake_.notify_all();
    }

  private:
    std::weak_ptr<VideoGenerationModel> model_;
    std::shared_ptr<RecordsLease> lease_;
    int production_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

// The step before the recording: a sound the merge would refuse (damaged, or no file to
// merge with) fails the production before anything is rendered, not after the whole render.
class VideoGenerationModel::CheckSound final : public dispatch::Operation {
  public:
    CheckSound(std::weak_ptr<VideoGenerationModel> model, std::filesystem::path sound,
               int production)
        : model_(std::move(model)), sound_(std::move(sound)), production_(production) {}

    void main() override {
        if (isCancelled()) return;
        if (auto checked = MergeVideoWithSoundOperation::checkSound(sound_); !checked) {
            if (auto model = model_.lock()) model->stepFailed(production_, checked.error());
        }
    }

  private:
    std::weak_ptr<VideoGenerationModel> model_;
    std::filesystem::path sound_;
    int production_;
};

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
    std::shared_ptr<VideoGenerationModel> model(new VideoGenerationModel(std::move(info)));
    std::weak_ptr<VideoGenerationModel> weak = model;
    // Delivered on the posting thread, the main loop, before the app goes on ending.
    model->termination_ = dispatch::NotificationCenter::defaultCenter().addObserver(
        platform::system::Application::willTerminateNotification,
        platform::bindWeak(weak, &VideoGenerationModel::endWithTheApp));
    return model;
}

void VideoGenerationModel::endWithTheApp() {
    dispatch::assertMainThread();
    if (alreadyStarted_) {
        // Nothing of the production is left in the records once this returns. Its steps wind
        // down on their own threads, lowered ones perhaps, which a busy machine may not run
        // for a long while: the app's end does not wait for them, and the program ends
        // without exit-time destructors running under them.
        cancel();
        if (operationQueue_.operationCount() > 0)
            platform::system::Application::shared().leaveWorkToEndWithTheProcess();
    }
    dropMovie();  // a finished production's own movie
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

void VideoGenerationModel::start(dispatch::ThreadPriority priority) {
    dispatch::assertMainThread();
    if (alreadyStarted_) return;
    alreadyStarted_ = true;
    operationQueue_.setThreadPriority(priority);
    // Free records are taken at once, so the earlier movies are gone when start returns;
    // otherwise the first step waits for them (and reports a folder it cannot use).
    auto lease = std::make_shared<RecordsLease>();
    (void)lease->take();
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
        lease_ = lease;
    }
    dropMovie();
    error = std::nullopt;
    std::weak_ptr<VideoGenerationModel> weak = weak_from_this();
    for (const auto& operation : operations) {
        // Set on the workers' threads; Published delivers in the order of the sets. A
        // cancelled production's last reports are dropped.
        operation->setProgressCallback(
            platform::bindWeak(weak, &VideoGenerationModel::stepProgressed, production));
        watch(operation, production);  // before the queue watches it: a failure acts first
    }
    operationQueue_.addOperation(std::make_shared<TakeRecords>(weak, lease, production));
    operationQueue_.addOperation(std::make_shared<CheckSound>(
        weak, videoGenerationInfo_.preparedScene.parsedDanceModel.soundUrl, production));
    for (const auto& operation : operations) operationQueue_.addOperation(operation);

    // The queue runs one operation at a time in the order given, so this runs after every
    // step has ended, whatever way.
    operationQueue_.addOperation([self = shared_from_this(), production, lease] {
        self->keepMovie(production, *lease);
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
        lease->release();
        dispatch::main().async(
            platform::bindWeak(self, &VideoGenerationModel::productionEnded, production));
    });
}

void VideoGenerationModel::cancel() {
    dispatch::assertMainThread();
    alreadyStarted_ = false;
    std::shared_ptr<RecordsLease> lease;
    {
        std::lock_guard lock(mutex_);
        ++production_;
        running_.clear();
        lease = std::move(lease_);
    }
    // Last first: a step is cancelled before the one it waits for ends, so it never starts.
    // Each step abandons its movie as it is cancelled, so none appears from now on.
    auto operations = operationQueue_.operations();
    for (auto it = operations.rbegin(); it != operations.rend(); ++it) (*it)->cancel();
    if (lease) {
        // What the steps completed before the cancellation goes now. The records stay this
        // production's until the step under way has wound down, then go.
        lease->removeCancelledMovies();
        operationQueue_.addOperation([lease] { lease->releaseCancelled(); });
    }
    dropMovie();
}

void VideoGenerationModel::keepMovie(int production, RecordsLease& lease) {
    if (!lease.held()) return;
    auto movie = RecordSettings::video().outputURL();
    if (!movie) return;
    // Kept while the production cannot be cancelled: a cancellation finds the private movie
    // made and drops it, or comes first and none is made.
    std::lock_guard lock(mutex_);
    if (production != production_ || failure_) return;
    // The movie's extension last, as a file handed on names its kind.
    fs::path own = platform::storage::StagedFile::privateNameFor(*movie);
    own += movie->extension();
    std::error_code ec;
    fs::create_hard_link(*movie, own, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(*movie, own, ec);  // a file system without links
    }
    if (ec) {
        KLOG_ERROR("Cannot keep the finished movie: " + ec.message());
        return;
    }
    movie_ = own;
}

void VideoGenerationModel::dropMovie() {
    std::optional<fs::path> movie;
    {
        std::lock_guard lock(mutex_);
        movie.swap(movie_);
    }
    if (movie) (void)platform::storage::removeItem(*movie);
}

VideoGenerationModel::~VideoGenerationModel() {
    dropMovie();
    // The last holder let the production go: the screens that showed it are closing, and
    // what they and the production held goes with them, in this turn of the main loop. The
    // heap it leaves free goes back in the next turn, so the app holds what it held before.
    dispatch::main().async([] { platform::scene::releaseFreedRenderingMemory(); });
}

platform::Result<fs::path> VideoGenerationModel::ownMovie() const {
    std::lock_guard lock(mutex_);
    if (!movie_) return fail("The production made no video.");
    return *movie_;
}

void VideoGenerationModel::stepProgressed(int production, double progress) {
    {
        std::lock_guard lock(mutex_);
        if (production != production_) return;
    }
    currentProgress = progress;
}

void VideoGenerationModel::productionEnded(int production) {
    std::optional<platform::Error> failure;
    {
        std::lock_guard lock(mutex_);
        if (production != production_) return;  // cancelled meanwhile
        failure = failure_;
    }
    if (failure) error = failure;
    isFinished = true;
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
