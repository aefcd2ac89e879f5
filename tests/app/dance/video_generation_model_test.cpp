// ctest-label: video
#include "app/dance/video_generation_model.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/dance/merge_video_with_sound_operation.h"
#include "app/dance/record_settings.h"
#include "app/dance/scene_recording_operation.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/thread_priority.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/file_lock.h"
#include "platform/storage/staged_file.h"
#include "platform/storage/stale_files.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/operation_lines.h"
#include "tests/support/production_fixture.h"
#include "tests/support/progress_wait.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace fs = std::filesystem;
namespace media = platform::media;
using namespace korvane;
using korvane::test::ProductionFixture;
using korvane::test::ProgressLog;
using korvane::test::pumpMainUntil;
using korvane::test::TempHome;
using namespace std::chrono_literals;

namespace {

fs::path sceneMovie() {
    return RecordSettings::scene().outputURL().valueOr({});
}
fs::path finalMovie() {
    return RecordSettings::video().outputURL().valueOr({});
}

// Follows a production: every progress value, and the error as it stood when it finished.
struct Follower {
    explicit Follower(VideoGenerationModel& model) {
        subscriptions.insert(model.currentProgress.publisher().sink(
            [this](const double& value) { progress.add(value); }));
        subscriptions.insert(
            model.isFinished.publisher().sink([this, &model](const bool& finished) {
                if (finished) errorWhenFinished = model.error.get();
            }));
    }
    ProgressLog progress;
    std::optional<std::optional<platform::Error>> errorWhenFinished;
    platform::CancellableSet subscriptions;
};

// A production takes as long as the machine lets it: waited for while its progress moves.
bool waitForEnd(VideoGenerationModel& model) {
    return test::pumpMainWhileAdvancing([&] { return model.isFinished.get(); },
                                        [&] { return model.currentProgress.get(); });
}

using test::OperationLines;

void writeJunk(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "an earlier production's movie";
}

// How many animations the nodes of a tree carry.
size_t animationCount(const platform::scene::NodePtr& node) {
    size_t count = node->animationKeys().size();
    for (const auto& child : node->childNodes()) count += animationCount(child);
    return count;
}

// The id of a process that has ended (and was waited for).
pid_t endedProcess() {
    pid_t pid = -1;
    char name[] = "true";
    char* argv[] = {name, nullptr};
    if (::posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Ends a production when the test does, however it leaves (a failed assertion too): a
// production still under way is cancelled and waited for while its steps still use the
// processor, so none of it outlives the home and files it works on (declared after them) or
// the test program. Main thread.
class EndsWithTheTest {
  public:
    explicit EndsWithTheTest(std::shared_ptr<VideoGenerationModel> model)
        : model_(std::move(model)) {}
    ~EndsWithTheTest() {
        model_->cancel();
        EXPECT_TRUE(
            test::waitWhileAdvancing([&] { return model_->operationQueue().operationCount() == 0; },
                                     [] { return test::otherThreadsWork(); }))
            << "the production did not wind down";
    }
    EndsWithTheTest(const EndsWithTheTest&) = delete;
    EndsWithTheTest& operator=(const EndsWithTheTest&) = delete;

  private:
    std::shared_ptr<VideoGenerationModel> model_;
};

// The anonymous memory this process has resident, in MB.
double residentAnonymousMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssAnon:", 0) == 0) return std::atof(line.c_str() + 8) / 1024;
    }
    return 0;
}

}  // namespace

TEST(VideoGenerationModel, RecordsThenMergesIntoTheFinalMovieWithOneProgress) {
    TempHome home;
    ProductionFixture fixture(home.root(), 3.0);
    auto model = VideoGenerationModel::make({fixture.preparedScene()});
    Follower follower(*model);
    model->start();
    ASSERT_TRUE(waitForEnd(*model));
    ASSERT_TRUE(follower.errorWhenFinished);
    EXPECT_FALSE(*follower.errorWhenFinished) << (*follower.errorWhenFinished)->describe();

    // 0, then 61 recording steps up to 0.9, then 61 merge steps up to 0.99.
    const auto values = follower.progress.values();
    ASSERT_EQ(values.size(), 1u + 61 + 61);
    EXPECT_EQ(values.front(), 0.0);
    for (int i = 1; i <= 61; ++i) EXPECT_NEAR(values[i], 0.9 * i / 61, 1e-9) << i;
    for (int k = 1; k <= 61; ++k) EXPECT_NEAR(values[61 + k], 0.9 + 0.09 * k / 61, 1e-9) << k;
    EXPECT_NEAR(model->currentProgress.get(), 0.99, 1e-9);

    // H.264 720 x 1280 at 30 frames a second with the sound's AAC, as long as the sound.
    auto probe = korvane::test::probeMovie(finalMovie(), true);
    EXPECT_EQ(probe["format"]["tags"].value("major_brand", ""), "isom") << probe.dump();  // MP4
    auto video = korvane::test::probeStream(probe, "video");
    auto audio = korvane::test::probeStream(probe, "audio");
    ASSERT_FALSE(video.is_null());
    ASSERT_FALSE(audio.is_null());
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("width", 0), 720);
    EXPECT_EQ(video.value("height", 0), 1280);
    EXPECT_EQ(video.value("r_frame_rate", ""), "30/1");
    EXPECT_EQ(korvane::test::probeNumber(video, "nb_read_frames"), 61);
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    EXPECT_NEAR(korvane::test::probeNumber(audio, "duration"), 3.0, 0.05);
    EXPECT_NEAR(korvane::test::probeNumber(probe["format"], "duration"), 3.0, 0.05);

    // The avatar moves: the middle of the first and the last frame differ.
    std::vector<std::vector<uint8_t>> middles;
    korvane::test::forEachVideoFrame(
        finalMovie(), [&](const platform::image::SampleBuffer& sample, int index) {
            if (index != 0 && index != 60) return;
            const auto& picture = *sample.imageBuffer();
            std::vector<uint8_t> middle;
            for (int y = 400; y < 900; ++y)
                middle.insert(middle.end(), picture.row(y), picture.row(y) + 720 * 4);
            middles.push_back(std::move(middle));
        });
    ASSERT_EQ(middles.size(), 2u);
    int changed = 0;
    for (size_t i = 0; i < middles[0].size(); ++i) {
        if (std::abs(int(middles[0][i]) - int(middles[1][i])) > 40) ++changed;
    }
    EXPECT_GT(changed, 1000);
}

TEST(VideoGenerationModel, StepsAreARecordingThenAMergeThatDependsOnIt) {
    TempHome home;
    ProductionFixture fixture(home.root());
    VideoGenerationInfo info{fixture.preparedScene()};
    auto instructions = info.instructions();
    ASSERT_EQ(instructions.size(), 1u);
    auto operations = instructions.front()->operations();
    ASSERT_EQ(operations.size(), 2u);
    auto recording = std::dynamic_pointer_cast<SceneRecordingOperation>(operations[0]);
    auto merge = std::dynamic_pointer_cast<MergeVideoWithSoundOperation>(operations[1]);
    ASSERT_TRUE(recording && merge);
    EXPECT_EQ(recording->progressRange(), (ProgressRange{0, 0.9}));
    EXPECT_EQ(merge->progressRange(), (ProgressRange{0.9, 0.99}));
    EXPECT_EQ(merge->dependencies(), (std::vector<platform::dispatch::OperationPtr>{recording}));
    EXPECT_EQ(recording->recording()->settings().videoFilename, "scene");
    EXPECT_EQ(merge->outputURL(), finalMovie());
    ASSERT_EQ(merge->assets().size(), 2u);
    EXPECT_EQ(merge->assets()[0]->url(), fixture.sound);
    EXPECT_EQ(merge->assets()[1]->url(), sceneMovie());
    // Built anew on each read.
    EXPECT_NE(instructions.front()->operations()[0], operations[0]);
}

TEST(VideoGenerationModel, StartingTwiceQueuesOnceAndCancellingEndsWithoutFinishing) {
    TempHome home;
    ProductionFixture fixture(home.root());
    auto model = VideoGenerationModel::make({fixture.preparedScene()});
    EXPECT_EQ(model->operationQueue().name(), "com.n58rivers.korvane.video_processing");
    EXPECT_EQ(model->operationQueue().maxConcurrentOperationCount(), 1);
    model->start();
    // The records, the sound check, recording, merge, the end: the queue may already have run
    // the first steps, never the recording and what follows it.
    const auto queued = model->operationQueue().operations();
    EXPECT_GE(queued.size(), 3u);
    EXPECT_LE(queued.size(), 5u);
    model->start();
    EXPECT_TRUE(model->alreadyStarted());
    for (const auto& operation : model->operationQueue().operations()) {
        EXPECT_NE(std::find(queued.begin(), queued.end(), operation), queued.end())
            << "the second start queued an operation";
    }
    model->cancel();
    EXPECT_FALSE(model->alreadyStarted());
    model->operationQueue().waitUntilAllOperationsAreFinished();
    platform::dispatch::main().runFor(100ms);
    EXPECT_FALSE(model->isFinished.get());
    EXPECT_FALSE(model->error.get());
}

TEST(VideoGenerationModel, ACancelledProductionRunsAgainWithNewOperations) {
    TempHome home;
    ProductionFixture fixture(home.root());
    OperationLines lines;
    auto model = VideoGenerationModel::make({fixture.preparedScene()});
    model->start();
    auto first = model->operationQueue().operations();
    model->cancel();
    model->operationQueue().waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(lines.contains("Operation 🏎: MergeVideoWithSoundOperation"));

    Follower follower(*model);
    model->start();
    EXPECT_NE(model->operationQueue().operations().front(), first.front());
    ASSERT_TRUE(waitForEnd(*model));
    EXPECT_FALSE(model->error.get());
    EXPECT_NEAR(model->currentProgress.get(), 0.99, 1e-9);
    EXPECT_EQ(
        korvane::test::probeNumber(
            korvane::test::probeStream(korvane::test::probeMovie(finalMovie(), true), "video"),
            "nb_read_frames"),
        61);
}

TEST(VideoGenerationModel, AFailedRecordingEndsTheProductionWithItsErrorAndNoOldMovie) {
    TempHome home;
    ProductionFixture fixture(home.root(), 3.0, false);  // the dance reaches no bone
    writeJunk(sceneMovie());
    writeJunk(finalMovie());
    OperationLines lines;
    auto model = VideoGenerationModel::make({fixture.preparedScene()});
    Follower follower(*model);
    model->start();
    // Both movies of the earlier production are gone at once.
    EXPECT_FALSE(fs::exists(sceneMovie()));
    EXPECT_FALSE(fs::exists(finalMovie()));
    ASSERT_TRUE(waitForEnd(*model));

    ASSERT_TRUE(follower.errorWhenFinished);
    ASSERT_TRUE(*follower.errorWhenFinished);  // published before the end
    EXPECT_NE((*follower.errorWhenFinished)->message.find("moves no bone"), std::string::npos);
    // The merge never ran on whatever file was there; nothing is left to show.
    EXPECT_FALSE(lines.contains("Operation 🏎: MergeVideoWithSoundOperation"));
    EXPECT_FALSE(fs::exists(sceneMovie()));
    EXPECT_FALSE(fs::exists(finalMovie()));
    EXPECT_EQ(model->currentProgress.get(), 0.0);
}

TEST(VideoGenerationModel, AFailedMergeEndsTheProductionWithItsError) {
    TempHome home;
    ProductionFixture fixture(home.root());
    auto model = VideoGenerationModel::make({fixture.preparedScene()});
    Follower follower(*model);
    // The sound, whole when the production starts, is gone by the time the merge comes.
    platform::CancellableSet removal;
    removal.insert(model->currentProgress.publisher().sink([&](const double& value) {
        if (value > 0.5) fs::remove(fixture.sound);
    }));
    model->start();
    ASSERT_TRUE(waitForEnd(*model));
    ASSERT_TRUE(follower.errorWhenFinished && *follower.errorWhenFinished);
    // The recording ran to its end; the merge added nothing.
    EXPECT_NEAR(model->currentProgress.get(), 0.9, 1e-9);
    EXPECT_TRUE(fs::exists(sceneMovie()));
    EXPECT_FALSE(fs::exists(finalMovie()));
}

TEST(VideoGenerationModel, AProductionThatReplacesAnotherWritesItsOwnMoviesWhole) {
    TempHome home;
    ProductionFixture fixture(home.root());
    auto replaced = VideoGenerationModel::make({fixture.preparedScene()});
    Follower replacedFollower(*replaced);
    replaced->start();
    // The preview replaces the production while it records.
    ASSERT_TRUE(test::pumpMainWhileAdvancing([&] { return replaced->currentProgress.get() > 0.3; },
                                             [&] { return replaced->currentProgress.get(); }));
    replaced->cancel();
    auto replacement = VideoGenerationModel::make({fixture.preparedScene()});
    Follower follower(*replacement);
    replacement->start();
    ASSERT_TRUE(waitForEnd(*replacement));
    EXPECT_FALSE(replacement->error.get());
    replaced->operationQueue().waitUntilAllOperationsAreFinished();
    platform::dispatch::main().runFor(100ms);
    EXPECT_FALSE(replaced->isFinished.get());

    auto probe = korvane::test::probeMovie(finalMovie(), true);
    EXPECT_EQ(
        korvane::test::probeNumber(korvane::test::probeStream(probe, "video"), "nb_read_frames"),
        61);
    EXPECT_NEAR(korvane::test::probeNumber(korvane::test::probeStream(probe, "audio"), "duration"),
                3.0, 0.05);
    EXPECT_EQ(
        korvane::test::probeNumber(
            korvane::test::probeStream(korvane::test::probeMovie(sceneMovie(), true), "video"),
            "nb_read_frames"),
        61);
}

TEST(VideoGenerationModel, EqualForTheSameDanceAndAvatarModel) {
    TempHome home;
    ProductionFixture fixture(home.root());
    auto scene = fixture.preparedScene();
    auto one = VideoGenerationModel::make({scene});
    auto other = VideoGenerationModel::make({fixture.preparedScene()});
    other->currentProgress = 0.5;
    EXPECT_TRUE(*one == *other);

    auto otherDance = scene;
    otherDance.parsedDanceModel.id = "another";
    EXPECT_FALSE(*one == *VideoGenerationModel::make({otherDance}));
    auto otherAvatar = scene;
    otherAvatar.virtualObject = VirtualObject::make(home.root() / "models" / "other.gltf");
    EXPECT_FALSE(*one == *VideoGenerationModel::make({otherAvatar}));
}

// A cancelled recording may still be winding down when the production starts again: the
// two never dance the same avatar node, and the node the production was given (the
// preview's) is left without animations.
TEST(VideoGenerationModel, ARestartRightAfterACancelNeverSharesTheAvatarNode) {
    TempHome home;
    ProductionFixture fixture(home.root());
    auto given = fixture.preparedScene();
    auto model = VideoGenerationModel::make({given});
    // The queue may still hold the cancelled production's steps: look past them.
    auto recordingOf = [&](const std::shared_ptr<SceneRecordingOperation>& other) {
        for (const auto& operation : model->operationQueue().operations()) {
            auto recording = std::dynamic_pointer_cast<SceneRecordingOperation>(operation);
            if (recording && recording != other) return recording;
        }
        return std::shared_ptr<SceneRecordingOperation>();
    };
    model->start();
    auto first = recordingOf(nullptr);
    ASSERT_TRUE(first);
    ASSERT_TRUE(pumpMainUntil([&] { return first->isExecuting(); }));
    model->cancel();
    model->start();
    auto second = recordingOf(first);
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    const auto firstNode = first->preparedScene().virtualObject;
    const auto secondNode = second->preparedScene().virtualObject;
    ASSERT_TRUE(firstNode && secondNode);
    EXPECT_NE(firstNode, secondNode);
    EXPECT_NE(firstNode->wrapperNode(), secondNode->wrapperNode());
    EXPECT_NE(firstNode, given.virtualObject);
    EXPECT_NE(secondNode, given.virtualObject);

    ASSERT_TRUE(waitForEnd(*model));
    EXPECT_FALSE(model->error.get());
    EXPECT_EQ(animationCount(given.virtualObject->wrapperNode()), 0u);
    EXPECT_EQ(
        korvane::test::probeNumber(
            korvane::test::probeStream(korvane::test::probeMovie(finalMovie(), true), "video"),
            "nb_read_frames"),
        61);
}

// A production run again after it had finished starts from nothing: not finished, no
// progress, until the new run gets there.
TEST(VideoGenerationModel, ARunAfterAFinishedOneStartsFromNothing) {
    TempHome home;
    ProductionFixture fixture(home.root());
    auto model = VideoGenerationModel::make({fixture.preparedScene()});
    model->start();
    ASSERT_TRUE(waitForEnd(*model));
    ASSERT_NEAR(model->currentProgress.get(), 0.99, 1e-9);

    model->cancel();
    Follower follower(*model);
    model->start();
    EXPECT_FALSE(model->isFinished.get());
    EXPECT_EQ(model->currentProgress.get(), 0.0);
    ASSERT_TRUE(waitForEnd(*model));
    EXPECT_FALSE(model->error.get());
    EXPECT_NEAR(model->currentProgress.get(), 0.99, 1e-9);
    // The new run's progress climbed from 0 again.
    const auto values = follower.progress.values();
    ASSERT_GE(values.size(), 3u);
    EXPECT_LT(values[2], 0.5);
}

// Unfinished movies of processes that were killed while writing are removed when a production
// starts; those of running processes (this one) and other files stay.
TEST(VideoGenerationModel, StartingRemovesThePartialMoviesOfEndedProcesses) {
    TempHome home;
    ProductionFixture fixture(home.root());
    const auto records = sceneMovie().parent_path();
    const pid_t ended = endedProcess();
    ASSERT_GT(ended, 0);
    const std::string marker = platform::storage::StagedFile::kNameMarker;
    const auto stale = records / (".scene.mp4" + marker + std::to_string(ended) + "-42");
    // What earlier versions left.
    const auto staleToo = records / (".video.mp4.partial-" + std::to_string(ended) + "-7");
    const auto live = records / (".video.mp4" + marker + std::to_string(::getpid()) + "-7");
    const auto unrelated = records / "notes.txt";
    for (const auto& file : {stale, staleToo, live, unrelated}) writeJunk(file);

    auto model = VideoGenerationModel::make({fixture.preparedScene()});
    model->start();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(staleToo));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(unrelated));
    model->cancel();
    model->operationQueue().waitUntilAllOperationsAreFinished();

    // Only a process id right after the marker, alone or before "-", names an owner.
    const struct {
        const char* name;
        std::optional<pid_t> owner;
    } names[] = {{".a.mp4.staged-12-3", 12},         {".a.mp4.staged-12", 12},
                 {".a.mp4.staged-x", std::nullopt},  {".a.mp4.staged-12x", std::nullopt},
                 {".a.mp4.staged--1", std::nullopt}, {"a.mp4", std::nullopt}};
    for (const auto& c : names)
        EXPECT_EQ(platform::storage::stagingOwner(c.name), c.owner) << c.name;
}

// Another production of the home (another process, as `korvane produce`) holds the records:
// a production waits for them without touching the movie files, says that it waits, ends at
// once when cancelled while waiting, and runs as soon as they are free.
TEST(VideoGenerationModel, AProductionWaitsForTheRecordsAnotherProductionHolds) {
    TempHome home;
    ProductionFixture fixture(home.root());
    writeJunk(finalMovie());  // the other production's movie
    const auto lockFile = finalMovie().parent_path() / VideoGenerationModel::kRecordsLockName;
    auto taken = platform::storage::FileLock::tryAcquire(lockFile);
    ASSERT_TRUE(taken && *taken);
    std::optional<platform::storage::FileLock> other = std::move(**taken);

    auto cancelled = VideoGenerationModel::make({fixture.preparedScene()});
    cancelled->start();
    ASSERT_TRUE(pumpMainUntil([&] { return cancelled->waitingForRecords.get(); }, 10s));
    cancelled->cancel();
    cancelled->operationQueue().waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(cancelled->waitingForRecords.get());

    auto model = VideoGenerationModel::make({fixture.preparedScene()});
    Follower follower(*model);
    model->start();
    ASSERT_TRUE(pumpMainUntil([&] { return model->waitingForRecords.get(); }, 10s));
    platform::dispatch::main().runFor(300ms);  // a few looks at the lock
    EXPECT_TRUE(fs::exists(finalMovie()));     // the other's movie is left alone
    EXPECT_EQ(model->currentProgress.get(), 0.0);
    EXPECT_FALSE(model->isFinished.get());

    other.reset();  // the other production has ended
    ASSERT_TRUE(waitForEnd(*model));
    EXPECT_FALSE(model->error.get());
    EXPECT_FALSE(model->waitingForRecords.get());
    EXPECT_EQ(
        korvane::test::probeNumber(
            korvane::test::probeStream(korvane::test::probeMovie(finalMovie(), true), "video"),
            "nb_read_frames"),
        61);
}

// Each finished production hands on a movie of its own: a production that runs after it
// rewrites the records' movies, not the first one's; the private movie goes with its model.
TEST(VideoGenerationModel, EachFinishedProductionHandsOnItsOwnMovie) {
    TempHome home;
    ProductionFixture threeSeconds(home.root() / "three", 3.0);
    ProductionFixture fiveSeconds(home.root() / "five", 5.0);
    auto duration = [](const fs::path& movie) {
        return korvane::test::probeNumber(korvane::test::probeMovie(movie)["format"], "duration");
    };
    auto first = VideoGenerationModel::make({threeSeconds.preparedScene()});
    EXPECT_FALSE(first->ownMovie());  // nothing made yet
    first->start();
    ASSERT_TRUE(waitForEnd(*first));
    auto firstMovie = first->ownMovie();
    ASSERT_TRUE(firstMovie) << firstMovie.error().describe();
    EXPECT_NE(*firstMovie, finalMovie());
    EXPECT_EQ(firstMovie->extension(), ".mp4");

    auto second = VideoGenerationModel::make({fiveSeconds.preparedScene()});
    second->start();
    ASSERT_TRUE(waitForEnd(*second));
    auto secondMovie = second->ownMovie();
    ASSERT_TRUE(secondMovie);
    EXPECT_NEAR(duration(finalMovie()), 5.0, 0.05);  // the records' movie is the latest
    EXPECT_NEAR(duration(*secondMovie), 5.0, 0.05);
    EXPECT_NEAR(duration(*firstMovie), 3.0, 0.05);  // still the first one's own

    const fs::path kept = *firstMovie;
    first.reset();
    EXPECT_FALSE(fs::exists(kept));
    second->cancel();  // a cancellation drops it too
    EXPECT_FALSE(second->ownMovie());
    EXPECT_FALSE(fs::exists(*secondMovie));
}

// A production cancelled while it records, or once its recording is complete and the merge
// runs, leaves neither movie and nothing staged once its steps have wound down.
TEST(VideoGenerationModel, ACancelledProductionLeavesNoMovieBehind) {
    const struct {
        const char* name;
        double cancelAbove;  // the first progress above this cancels
    } cases[] = {{"while recording", 0.1}, {"while merging", 0.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ProductionFixture fixture(home.root());
        auto model = VideoGenerationModel::make({fixture.preparedScene()});
        std::atomic<bool> cancelled = false;
        platform::CancellableSet subscriptions;
        // Heard on the step's own thread, which waits there until the main loop has cancelled
        // the production: the cancellation comes at that frame, whatever the machine's speed.
        subscriptions.insert(model->currentProgress.publisher().sink([&](const double& value) {
            if (value <= c.cancelAbove || cancelled.load()) return;
            std::promise<void> done;
            platform::dispatch::main().async([&] {
                model->cancel();
                cancelled = true;
                done.set_value();
            });
            done.get_future().wait();
        }));
        model->start();
        ASSERT_TRUE(test::pumpMainWhileAdvancing([&] { return cancelled.load(); },
                                                 [&] { return model->currentProgress.get(); }));
        model->operationQueue().waitUntilAllOperationsAreFinished();
        const auto records = sceneMovie().parent_path();
        auto left = [&] {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(records)) {
                const auto name = entry.path().filename().string();
                if (name != VideoGenerationModel::kRecordsLockName) names.push_back(name);
            }
            return names;
        };
        // The merge's transfer notices the cancellation at its next frame and drops its movie.
        EXPECT_TRUE(pumpMainUntil([&] { return left().empty(); }, 30s)) << left().front();
        EXPECT_FALSE(model->isFinished.get());
    }
}

// A cancellation leaves nothing of the production in the records by the time cancel()
// returns, whether or not its steps' threads run again (lowered threads on a busy machine may
// not for a long while): here the step's thread is held at the frame the cancellation comes at
// until the records have been looked at. Cancelled while it records, and while the merge
// writes the final movie after the recording is complete.
TEST(VideoGenerationModel, ACancellationLeavesNothingInTheRecordsWithoutWaitingForItsSteps) {
    const struct {
        const char* name;
        double cancelAbove;  // the first progress above this is held
    } cases[] = {{"while recording", 0.1}, {"while merging", 0.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ProductionFixture fixture(home.root());
        auto model = VideoGenerationModel::make({fixture.preparedScene()});
        std::promise<void> release;
        const auto released = release.get_future().share();
        std::atomic<bool> held = false;
        platform::CancellableSet subscriptions;
        subscriptions.insert(model->currentProgress.publisher().sink([&](const double& value) {
            if (value <= c.cancelAbove || held.exchange(true)) return;
            released.wait();
        }));
        model->start();
        ASSERT_TRUE(test::pumpMainWhileAdvancing([&] { return held.load(); },
                                                 [&] { return model->currentProgress.get(); }));
        const auto records = sceneMovie().parent_path();
        auto left = [&] {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(records)) {
                const auto name = entry.path().filename().string();
                if (name != VideoGenerationModel::kRecordsLockName) names.push_back(name);
            }
            return names;
        };
        ASSERT_FALSE(left().empty());  // the step's movie, staged
        model->cancel();
        const auto atCancel = left();
        release.set_value();
        EXPECT_TRUE(atCancel.empty()) << atCancel.front();
        // Nothing appears as the steps wind down either.
        model->operationQueue().waitUntilAllOperationsAreFinished();
        EXPECT_TRUE(left().empty()) << left().front();
        EXPECT_FALSE(model->isFinished.get());
    }
}

// A sound the merge would refuse fails the production before anything is rendered: a
// damaged download, cut short or with sound data that does not decode (it goes from the
// caches, to be fetched again), or a sound file without the video track the merge pairs with.
TEST(VideoGenerationModel, ASoundTheMergeWouldRefuseFailsTheProductionBeforeItRenders) {
    const struct {
        const char* name;
        bool withVideo;
        double keptFraction;  // of the file's bytes
        bool dataDamaged;     // its sound data, inside a whole container
        const char* message;
        bool removed;
    } cases[] = {
        {"damaged", true, 0.45, false, "The dance's sound cannot be played: ", true},
        {"sound data damaged", true, 1.0, true, "The dance's sound cannot be played: ", true},
        {"without a video track", false, 1.0, false,
         MergeVideoWithSoundOperation::kNoVideoTrackInSound, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ProductionFixture fixture(home.root());
        auto scene = fixture.preparedScene();
        scene.parsedDanceModel.soundUrl =
            platform::storage::AppFolders::current().caches / "sound" / "dance.mp4";
        fs::create_directories(scene.parsedDanceModel.soundUrl.parent_path());
        ASSERT_TRUE(
            korvane::test::makeSoundFile(scene.parsedDanceModel.soundUrl, 3.0, c.withVideo));
        if (c.keptFraction < 1) {
            ASSERT_TRUE(korvane::test::cutShort(scene.parsedDanceModel.soundUrl, c.keptFraction));
        }
        if (c.dataDamaged) {
            ASSERT_TRUE(korvane::test::damageSoundData(scene.parsedDanceModel.soundUrl));
        }
        OperationLines lines;
        auto model = VideoGenerationModel::make({scene});
        Follower follower(*model);
        model->start();
        ASSERT_TRUE(waitForEnd(*model));
        ASSERT_TRUE(follower.errorWhenFinished && *follower.errorWhenFinished);
        const std::string message = (*follower.errorWhenFinished)->message;
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        // Not one frame was rendered.
        EXPECT_FALSE(lines.contains("Operation 🏎: SceneRecordingOperation"));
        EXPECT_EQ(model->currentProgress.get(), 0.0);
        EXPECT_FALSE(fs::exists(sceneMovie()));
        EXPECT_FALSE(fs::exists(finalMovie()));
        EXPECT_EQ(fs::exists(scene.parsedDanceModel.soundUrl), !c.removed);
    }
}

// A dance whose sound ends before its picture (one second of sound under two of dance) makes a
// whole video: every frame, the whole sound, and silence after it.
TEST(VideoGenerationModel, ASoundShorterThanTheDanceMakesAVideoOfEveryFrame) {
    TempHome home;
    ProductionFixture fixture(home.root(), 1.0);
    auto model = VideoGenerationModel::make({fixture.preparedScene()});
    model->start();
    ASSERT_TRUE(waitForEnd(*model));
    ASSERT_FALSE(model->error.get()) << model->error.get()->describe();
    EXPECT_NEAR(model->currentProgress.get(), 0.99, 1e-9);
    auto movie = model->ownMovie();
    ASSERT_TRUE(movie) << movie.error().describe();
    auto probe = korvane::test::probeMovie(*movie, true);
    EXPECT_EQ(
        korvane::test::probeNumber(korvane::test::probeStream(probe, "video"), "nb_read_frames"),
        61);
    EXPECT_NEAR(korvane::test::probeNumber(korvane::test::probeStream(probe, "audio"), "duration"),
                1.0, 0.05);
}

// The app stays open after a production. What the production and the screens that showed it
// leave free in the heap goes back to the system once they have gone (the model goes with
// the last of them), so the next production does not stack its memory on top.
TEST(VideoGenerationModel, TheHeapLeftFreeGoesBackWhenTheProductionGoes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator, not glibc's, holds this program's heap";
#endif
    TempHome home;
    ProductionFixture fixture(home.root());
    auto production = VideoGenerationModel::make({fixture.preparedScene()});
    // What the screens freed as they closed: 64 MB in blocks below glibc's mmap threshold,
    // each beside a smaller block that stays, so that no free() gives them back on its own.
    constexpr size_t kBlock = 96 * 1024;
    constexpr size_t kBlocks = 640;
    constexpr size_t kPin = 32 * 1024;  // larger than any small block the heap keeps free
    std::vector<char*> blocks, pins;
    for (size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
        pins.push_back(static_cast<char*>(std::malloc(kPin)));
        ASSERT_TRUE(blocks.back() && pins.back());
        for (size_t at = 0; at < kBlock; at += 4096)
            static_cast<volatile char*>(blocks.back())[at] = 1;
    }
    for (char* block : blocks) std::free(block);
    platform::dispatch::main().drain();
    const double withFreeHeap = residentAnonymousMegabytes();

    production.reset();
    platform::dispatch::main().drain();
    EXPECT_LT(residentAnonymousMegabytes(), withFreeHeap - 48);
    for (char* pin : pins) std::free(pin);
}

// A production started ahead (while the person watches the preview) takes the CPU the
// screens leave: its steps and the threads they make (its renderers' among them) run at a
// lower priority, and its renderers draw in the background; it still makes its movie.
// ctest-timeout: 900
TEST(VideoGenerationModel, AProductionStartedInTheBackgroundRunsOnLoweredThreads) {
    TempHome home;
    ProductionFixture fixture(home.root());
    auto production = VideoGenerationModel::make({fixture.preparedScene()});
    const EndsWithTheTest ends(production);
    production->start(platform::dispatch::ThreadPriority::background);
    EXPECT_EQ(production->operationQueue().threadPriority(),
              platform::dispatch::ThreadPriority::background);

    // The priority of each thread while the production runs, by its name.
    std::map<std::string, std::set<int>> seen;
    auto look = [&] {
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
            // One read of the thread's stat gives its name and its nice together (a thread id
            // may be used again between two reads): "TID (NAME) STATE ... NICE ...", the
            // state being field 3 and the nice field 19.
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const auto open = line.find('(');
            const auto close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close < open) continue;
            const std::string name = line.substr(open + 1, close - open - 1);
            std::istringstream rest(line.substr(close + 1));
            std::vector<std::string> fields;
            for (std::string field; rest >> field;) fields.push_back(field);
            if (fields.size() < 17 || fields[0] == "Z" || fields[0] == "X") continue;  // ended
            seen[name].insert(std::stoi(fields[16]));
        }
    };
    // Lowered threads beside busy ones may get next to no processor, and a frame may take
    // minutes: the production is waited for while its threads use any (the main thread, which
    // waits and looks, left out).
    ASSERT_TRUE(test::pumpMainWhileAdvancing(
        [&] {
            look();
            return production->isFinished.get();
        },
        [] { return double(test::otherThreadsWork()); }));
    EXPECT_FALSE(production->error.get());
    EXPECT_TRUE(production->ownMovie());
    bool anyLowered = false;
    for (const auto& [name, nices] : seen) {
        if (nices.count(platform::dispatch::backgroundNice())) anyLowered = true;
        if (name.rfind("render-", 0) == 0) {
            // A thread a render worker starts carries the worker's name until it names itself,
            // and may lower itself further (Mesa's shader-cache writer runs at the lowest
            // priority): none of them runs above the production's priority.
            EXPECT_GE(*nices.begin(), platform::dispatch::backgroundNice()) << name;
        }
    }
    EXPECT_TRUE(anyLowered);
    EXPECT_EQ(platform::dispatch::currentThreadNice(),
              platform::dispatch::programNice());  // the main loop's is left alone
}
