// ctest-label: video
#include "app/dance/scene_recording_operation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>

#include "app/dance/default_scene_view.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/operation_queue.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/production_fixture.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
namespace media = platform::media;
using namespace korvane;
using korvane::test::ProductionFixture;
using korvane::test::ProgressLog;
using korvane::test::TempHome;
using Kind = AsyncOperation::FinishedType::Kind;

namespace {

// Frame size shared by smallSettings and the probes below. Other widths appear in the tests: 91 is
// a width the encoder refuses, and 96 is used where whole 16-pixel blocks matter.
constexpr int kWidth = 90;
constexpr int kHeight = 160;

// Small frames keep the tests quick; the presets are 720 x 1280.
RecordSettings smallSettings(int width = kWidth) {
    // Only the width varies between callers; the codec is always h264 and the height always
    // kHeight, which the probes of the written movie check.
    media::VideoSettings video{media::VideoCodec::h264, width, kHeight};
    // The tests find the written movie by calling movieOf on a fresh smallSettings(). They
    // therefore rely on every settings built here with the same name "scene" pointing at the same
    // output file, even with a new generator each time.
    return RecordSettings(std::make_shared<CachesURLGenerator>(), 600, media::MovieFileType::mp4(),
                          "scene", {double(width), double(kHeight)}, video, true, true);
}

// Falls back to an empty path when the settings yield no output URL.
fs::path movieOf(const RecordSettings& settings) {
    return settings.outputURL().valueOr({});
}

std::shared_ptr<SceneRecordingOperation> recordingOf(
    const PreparedScene& scene, ProgressLog& progress,
    const RecordSettings& settings = smallSettings()) {
    auto operation = std::make_shared<SceneRecordingOperation>(scene, settings);
    // Progress is mapped into 0...0.9, so the last of 61 frames reports 0.9 and never 1.
    operation->setProgressRange({0, 0.9});
    // The log is captured by reference, so it must outlive every call of the callback; each test
    // keeps it on its stack until runToEnd has returned.
    operation->setProgressCallback([&progress](double value) { progress.add(value); });
    return operation;
}

// Channels are in red, green, blue order: the pixel counts as green when green is above 200 and
// red and blue are both below 60.
bool isGreen(const korvane::test::Rgb& colour) {
    return colour[1] > 200 && colour[0] < 60 && colour[2] < 60;
}

}  // namespace

TEST(SceneRecordingOperation, RecordsOneFramePerKeyFrameAtThirtyFramesASecond) {
    TempHome home;
    ProductionFixture fixture(home.root());
    ProgressLog progress;
    auto operation = recordingOf(fixture.preparedScene(), progress);
    // Before the operation runs, no progress rate has been set.
    EXPECT_FALSE(operation->operationValue().value);

    // runToEnd yields an empty result if the operation never finished, so the assertion below is
    // checked before the result is dereferenced.
    auto end = korvane::test::runToEnd(operation);
    ASSERT_TRUE(end);
    // The error is described only when there is one, so a success message streams an empty string.
    ASSERT_EQ(end->kind, Kind::success) << (end->error ? end->error->describe() : "");

    // 61 key frames over 2 s: 61 frames, 1/30 s apart, each adding 1/61 of 0...0.9.
    ASSERT_EQ(operation->outputData(), 1.0 / 61);
    // The rate is published under this key, with the same value as outputData.
    EXPECT_EQ(operation->operationValue().key.rawValue, "operation.progressRateKey");
    EXPECT_EQ(operation->operationValue().value, 1.0 / 61);
    // One progress report per frame. Report i is 0.9 × (i + 1) / 61: the first is about 0.01475
    // and report 60 is exactly 0.9, the top of the range.
    auto values = progress.values();
    ASSERT_EQ(values.size(), 61u);
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_NEAR(values[i], 0.9 * double(i + 1) / 61, 1e-9) << i;
        EXPECT_LE(values[i], 0.9);
    }

    const fs::path movie = movieOf(smallSettings());
    // The stream is looked up by type "video"; a null result dumps the whole probe to show what
    // the file holds instead.
    auto probe = korvane::test::probeMovie(movie, true);
    auto video = korvane::test::probeStream(probe, "video");
    ASSERT_FALSE(video.is_null()) << probe.dump();
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("width", 0), kWidth);
    EXPECT_EQ(video.value("height", 0), kHeight);
    // The frame count read from the file must equal the 61 key frames.
    EXPECT_EQ(korvane::test::probeNumber(video, "nb_read_frames"), 61);
    EXPECT_EQ(video.value("r_frame_rate", ""), "30/1");
    // The duration is 61 / 30, about 2.033 s, within 0.02 s.
    EXPECT_NEAR(korvane::test::probeNumber(video, "duration"), 61 / 30.0, 0.02);

    // Frames at their times; the avatar moves while the empty stage shows the clear green.
    std::vector<double> times;
    // Each entry holds the middle half of one frame's rows, where the avatar stands.
    std::vector<std::vector<uint8_t>> middles;
    int count = korvane::test::forEachVideoFrame(
        movie, [&](const platform::image::SampleBuffer& sample, int) {
            // Presentation times are gathered so they can be checked against i / 30 once all
            // frames are read.
            times.push_back(sample.presentationTimeStamp().seconds());
            const auto& picture = *sample.imageBuffer();
            std::vector<uint8_t> middle;
            // For height 160 this covers rows 40 to 119, with four bytes per pixel across the full
            // width.
            for (int y = kHeight / 4; y < kHeight * 3 / 4; ++y) {
                const uint8_t* row = picture.row(y);
                middle.insert(middle.end(), row, row + picture.width() * 4);
            }
            middles.push_back(std::move(middle));
            // The pixel at (1, 1), near the corner, shows the stage's clear colour in every frame.
            EXPECT_TRUE(isGreen(korvane::test::colourAt(picture, 1, 1)));
        });
    ASSERT_EQ(count, 61);
    // Frame i must sit at i / 30 s within a millisecond; for example, frame 30 sits at 1.0 s.
    for (int i = 0; i < count; ++i) EXPECT_NEAR(times[i], i / 30.0, 1e-3) << i;
    // Counts the bytes of the middle band that differ by more than 40 between the first and last
    // frames; more than 200 shows the avatar moved.
    int changed = 0;
    for (size_t i = 0; i < middles.front().size(); ++i) {
        if (std::abs(int(middles.front()[i]) - int(middles.back()[i])) > 40) ++changed;
    }
    EXPECT_GT(changed, 200);
}

TEST(SceneRecordingOperation, RestsTheLoopToAtLeastSixMillisecondsAFrame) {
    // Pairs of frame time and expected rest. Each pair fits rest = max(0, 0.006 − elapsed): 0.002
    // gives 0.004, and 0.008 gives 0.
    const std::vector<std::pair<double, double>> cases{
        {0.002, 0.004}, {0.0, 0.006}, {0.006, 0.0}, {0.008, 0.0}};
    for (const auto& [elapsed, rest] : cases) {
        EXPECT_NEAR(SceneRecordingOperation::restAfterFrame(elapsed), rest, 1e-12) << elapsed;
    }
}

TEST(SceneRecordingOperation, AnAnimationThatReachesNoBoneFailsWithoutAMovie) {
    TempHome home;
    // Without the reference skeleton no dance track finds its bone: 0 frames.
    ProductionFixture fixture(home.root(), 3.0, false);
    ProgressLog progress;
    auto operation = recordingOf(fixture.preparedScene(), progress);
    auto end = korvane::test::runToEnd(operation);
    ASSERT_TRUE(end);
    ASSERT_EQ(end->kind, Kind::failure);
    // The failure comes before any frame is drawn, so no progress is reported, no output is set
    // and no movie is written.
    EXPECT_NE(end->error->message.find("moves no bone"), std::string::npos) << end->error->message;
    EXPECT_EQ(progress.count(), 0u);
    EXPECT_FALSE(operation->outputData());
    EXPECT_FALSE(fs::exists(movieOf(smallSettings())));
}

TEST(SceneRecordingOperation, DanceFilesWithoutTheAnimationOrUnreadableFail) {
    TempHome home;
    ProductionFixture fixture(home.root());
    // A skeleton file with an empty animation list: it is readable, but it lacks the animation the
    // scene asks for.
    const fs::path still = home.root() / "dances" / "still.fbx";
    korvane::test::writeFixture(still,
                                korvane::test::fbxSkeleton(korvane::test::fixtureHumanoid(), {}));
    const fs::path broken = home.root() / "dances" / "broken.fbx";
    // Text that is not a model at all, so the import itself fails.
    korvane::test::writeFixture(broken, "not a model");
    // A whole sentence with its cause, whatever the file lacks.
    const std::string unreadable = "The dance's animation could not be read: ";
    const std::vector<std::pair<fs::path, std::string>> cases{
        {still, unreadable + "still.fbx holds no animation \"still-1\""},
        {broken, ""},  // the import's own reason follows
    };
    for (const auto& [file, message] : cases) {
        // A fresh copy of the prepared scene for each case, so redirecting its animation URL
        // leaves the fixture untouched.
        auto scene = fixture.preparedScene();
        scene.parsedDanceModel.animationURL = file;
        ProgressLog progress;
        auto end = korvane::test::runToEnd(recordingOf(scene, progress));
        ASSERT_TRUE(end) << file;
        ASSERT_EQ(end->kind, Kind::failure) << file;
        // An empty expected message means only the common prefix and a non-trivial cause are
        // checked.
        if (!message.empty()) {
            EXPECT_EQ(end->error->message, message);
        }
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the prefix.
        EXPECT_EQ(end->error->message.rfind(unreadable, 0), 0u) << end->error->message;
        // At least five characters past the prefix, so a bare prefix with no reason fails.
        EXPECT_GT(end->error->message.size(), unreadable.size() + 4) << end->error->message;
        EXPECT_EQ(progress.count(), 0u);
    }
}

TEST(SceneRecordingOperation, ARecordingThatCannotStartFailsTheOperation) {
    TempHome home;
    ProductionFixture fixture(home.root());
    // Each case prepares the home folder, then records with its own settings.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        RecordSettings settings;
    };
    const std::vector<Case> cases{
        {"an odd frame width the encoder refuses", [] {}, smallSettings(91)},
        {"a file where the records folder should be",
         [&] {
             // The records folder is replaced by a plain file of the same name. This case is last,
             // so the file stays in place for no later case.
             fs::remove_all(home.root() / "Caches" / "records");
             std::ofstream(home.root() / "Caches" / "records") << "in the way";
         },
         smallSettings()},
    };
    for (const auto& c : cases) {
        // The preparation runs before the operation is built, so the blocked folder is already in
        // place when recording starts.
        c.prepare();
        ProgressLog progress;
        auto end =
            korvane::test::runToEnd(recordingOf(fixture.preparedScene(), progress, c.settings));
        // An empty result means the failure was never reported and the run timed out.
        ASSERT_TRUE(end) << c.what << ": the operation never ended";
        EXPECT_EQ(end->kind, Kind::failure) << c.what;
        // Both failures happen before the first frame, so nothing is reported.
        EXPECT_EQ(progress.count(), 0u) << c.what;
    }
}

TEST(SceneRecordingOperation, AWriterThatFailsFailsTheOperation) {
    TempHome home;
    ProductionFixture fixture(home.root());
    ProgressLog progress;
    auto operation =
        std::make_shared<SceneRecordingOperation>(fixture.preparedScene(), smallSettings());
    // The folder is removed once, on the first progress report, while frames are still being
    // written.
    std::once_flag removed;
    // No progress range is set here; only the number of reports is checked.
    operation->setProgressCallback([&](double value) {
        progress.add(value);
        // The folder goes away under the recording: the movie cannot be put in place.
        std::call_once(removed, [&] { fs::remove_all(home.root() / "Caches" / "records"); });
    });
    auto end = korvane::test::runToEnd(operation);
    ASSERT_TRUE(end);
    ASSERT_EQ(end->kind, Kind::failure);
    // The error must name the movie file that could not be moved into place.
    EXPECT_NE(end->error->message.find("scene.mp4"), std::string::npos) << end->error->message;
    // All 61 frames are still drawn and reported; the failure surfaces only when the finished
    // movie is put in place.
    EXPECT_EQ(progress.count(), 61u);
}

TEST(SceneRecordingOperation, CancellingStopsBeforeTheNextFrameWithoutSuccessOrMovie) {
    // One renderer on the operation's thread, and several render workers.
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        TempHome home;
        ProductionFixture fixture(home.root());
        ProgressLog progress;
        auto operation =
            std::make_shared<SceneRecordingOperation>(fixture.preparedScene(), smallSettings());
        operation->setRenderWorkerCount(workers);
        // The callback is stored on the operation, so it holds a weak pointer; a shared one would
        // make the operation keep itself alive.
        std::weak_ptr<SceneRecordingOperation> weak = operation;
        operation->setProgressCallback([&progress, weak](double value) {
            progress.add(value);
            // Cancelling from inside the fifth report: the loop must stop before drawing a sixth
            // frame.
            if (progress.count() == 5) {
                if (auto self = weak.lock()) self->cancel();
            }
        });
        platform::dispatch::OperationQueue queue("test-operation");
        queue.addOperation(operation);
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(operation->state().finishedType.kind, Kind::cancelled);
        EXPECT_EQ(progress.count(), 5u);
        // The loop noticed before its next frame and abandoned the recording; no success
        // follows.
        EXPECT_TRUE(
            korvane::test::pumpMainUntil([&] { return !operation->recording()->isStarted(); }));
        // Running the main loop longer lets any completion still queued there run; the kind must
        // still read cancelled afterwards.
        platform::dispatch::main().runFor(std::chrono::milliseconds(200));
        EXPECT_EQ(operation->state().finishedType.kind, Kind::cancelled);
        // Nothing of the five frames is left: no movie under its name, none staged beside it.
        const fs::path movie = movieOf(smallSettings());
        // Anything left in the movie's folder, whether the movie or a staged part of it, is
        // collected.
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(movie.parent_path()))
            left.push_back(entry.path());
        // The streamed front() is evaluated only when the expectation fails, which is exactly when
        // the list is non-empty.
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// A cancellation from another thread while the recording draws ends the operation only once
// main() has returned (its renderers gone), so waiting for the queue waits for them too.
TEST(SceneRecordingOperation, ACancellationDuringTheRecordingEndsItOnceMainHasReturned) {
    TempHome home;
    ProductionFixture fixture(home.root());
    // Replaces the drawing with a wait: it signals that it has been entered, blocks until
    // released, then marks that it returned.
    struct HeldRecording : SceneRecordingOperation {
        using SceneRecordingOperation::SceneRecordingOperation;
        std::promise<void> entered;
        std::shared_future<void> release;
        std::atomic<bool> returned{false};
        platform::Status renderFrames(int, double) override {
            entered.set_value();
            release.wait();
            returned = true;
            return {};
        }
    };
    auto operation = std::make_shared<HeldRecording>(fixture.preparedScene(), smallSettings());
    operation->setRenderWorkerCount(1);
    std::promise<void> releasing;
    // The release future is set before the queue starts the operation, since renderFrames waits on
    // it.
    operation->release = releasing.get_future().share();
    auto entered = operation->entered.get_future();
    platform::dispatch::OperationQueue queue("test-operation");
    queue.addOperation(operation);
    // Waits up to a minute for the operation to be inside renderFrames before cancelling.
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(60)), std::future_status::ready);

    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
    // While renderFrames is still blocked, the cancel flag is set but the operation has not
    // finished.
    EXPECT_FALSE(operation->isFinished()) << "ended while main() still drew";
    releasing.set_value();
    queue.waitUntilAllOperationsAreFinished();
    // The queue finished only after renderFrames returned, so waiting on the queue also waited for
    // the drawing.
    EXPECT_TRUE(operation->returned);
    EXPECT_EQ(operation->state().finishedType.kind, Kind::cancelled);

    // Not yet started: a cancellation ends it at once.
    auto waiting =
        std::make_shared<SceneRecordingOperation>(fixture.preparedScene(), smallSettings());
    // An operation that was never queued finishes as cancelled at once.
    waiting->cancel();
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_EQ(waiting->state().finishedType.kind, Kind::cancelled);
}

// Several render threads, each with its own stage, record the frames one renderer records:
// the same count at the same times, and pictures within a small tolerance.
TEST(SceneRecordingOperation, RenderWorkersRecordTheFramesOneRendererRecords) {
    TempHome home;
    ProductionFixture fixture(home.root());
    // A width of whole 16-pixel blocks: at other widths x264's output for the same pictures
    // changes from run to run with the state of the heap (it reads padding of its own that
    // it never set), by more than the renderers differ.
    const auto settings = smallSettings(96);
    // Records with the given worker count and returns every frame's time and full pixels. Both
    // runs write the same movie path, so each one reads its movie before the next run overwrites
    // it.
    auto record = [&](int workers) {
        ProgressLog progress;
        auto operation = recordingOf(fixture.preparedScene(), progress, settings);
        operation->setRenderWorkerCount(workers);
        EXPECT_EQ(operation->renderWorkerCount(), workers);
        auto end = korvane::test::runToEnd(operation);
        EXPECT_TRUE(end && end->kind == Kind::success)
            << workers << " workers: " << (end && end->error ? end->error->describe() : "");
        EXPECT_EQ(progress.count(), 61u);
        std::vector<std::pair<double, std::vector<uint8_t>>> frames;
        korvane::test::forEachVideoFrame(
            movieOf(settings), [&](const platform::image::SampleBuffer& sample, int) {
                const auto& picture = *sample.imageBuffer();
                std::vector<uint8_t> pixels;
                for (int y = 0; y < picture.height(); ++y)
                    pixels.insert(pixels.end(), picture.row(y),
                                  picture.row(y) + picture.width() * 4);
                frames.emplace_back(sample.presentationTimeStamp().seconds(), std::move(pixels));
            });
        return frames;
    };
    const auto single = record(1);
    const auto parallel = record(3);
    ASSERT_EQ(single.size(), 61u);
    ASSERT_EQ(parallel.size(), single.size());
    // Sampled frames: the first three, one in the middle and the last two.
    for (size_t i : {size_t(0), size_t(1), size_t(2), size_t(30), size_t(59), size_t(60)}) {
        EXPECT_NEAR(parallel[i].first, single[i].first, 1e-6) << "frame " << i;
        ASSERT_EQ(parallel[i].second.size(), single[i].second.size());
        long total = 0;
        int largest = 0;
        for (size_t b = 0; b < single[i].second.size(); ++b) {
            const int difference = std::abs(int(parallel[i].second[b]) - int(single[i].second[b]));
            total += difference;
            largest = std::max(largest, difference);
        }
        // The mean absolute difference per byte must be at most 1, and no single byte may differ
        // by more than 24.
        EXPECT_LE(double(total) / double(single[i].second.size()), 1.0) << "frame " << i;
        EXPECT_LE(largest, 24) << "frame " << i;
    }
}

namespace {

// Walks the node tree depth-first and collects the materials of every geometry. A material shared
// by two nodes is listed twice, and the lists are compared by position and count.
void collectMaterials(const platform::scene::NodePtr& node,
                      std::vector<platform::scene::MaterialPtr>& into) {
    if (node->geometry()) {
        for (const auto& material : node->geometry()->materials) into.push_back(material);
    }
    for (const auto& child : node->childNodes()) collectMaterials(child, into);
}

std::vector<platform::scene::MaterialPtr> materialsOf(const VirtualObject& avatar) {
    std::vector<platform::scene::MaterialPtr> materials;
    collectMaterials(avatar.wrapperNode(), materials);
    return materials;
}

}  // namespace

// Staging sets a material's colours (the body's specular). A production's copy of the avatar
// has materials of its own, so staging it changes nothing that the preview's node or another
// copy's render workers read at the same time.
TEST(SceneRecordingOperation, StagingAProductionCopyChangesNoMaterialOfAnotherCopy) {
    TempHome home;
    ProductionFixture fixture(home.root());
    const auto given = fixture.avatar;
    auto first = PreparedScene::productionCopy(*given);
    // A copy made from a copy, as a render worker makes its own.
    auto second = PreparedScene::productionCopy(*first);  // a render worker's copy
    ASSERT_TRUE(first && second);
    const auto originals = materialsOf(*given);
    ASSERT_FALSE(originals.empty());
    std::vector<platform::scene::Material> before;
    // Copies the material values, so a later change made through the shared pointers would show up
    // as a difference.
    for (const auto& material : originals) before.push_back(*material);

    // Identity is compared by pointer: no material of either copy may be one of the given
    // avatar's.
    for (const auto& copy : {first, second}) {
        const auto own = materialsOf(*copy);
        ASSERT_EQ(own.size(), originals.size());
        for (const auto& material : own) {
            EXPECT_EQ(std::find(originals.begin(), originals.end(), material), originals.end());
        }
    }
    // The two copies must not share materials either.
    const auto firstMaterials = materialsOf(*first);
    for (const auto& material : materialsOf(*second)) {
        EXPECT_EQ(std::find(firstMaterials.begin(), firstMaterials.end(), material),
                  firstMaterials.end());
    }

    DefaultSceneView stage;
    // Staging the first copy sets its material colours; the original materials' specular and
    // diffuse must keep their earlier values.
    ASSERT_TRUE(stage.setObject(first, std::nullopt, {}));
    for (size_t i = 0; i < originals.size(); ++i) {
        EXPECT_EQ(originals[i]->specular, before[i].specular) << i;
        EXPECT_EQ(originals[i]->diffuse, before[i].diffuse) << i;
    }
}
