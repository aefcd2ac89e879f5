// ctest-label: video
#include <gtest/gtest.h>

#include <any>
#include <fstream>
#include <vector>

#include "app/dance/recording.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/temp_home.h"

namespace image = platform::image;
namespace media = platform::media;
namespace fs = std::filesystem;
using korvane::Recording;
using korvane::RecordSettings;
using korvane::test::TempHome;

namespace {

// A rendered frame as the renderer reads it back: RGBA, bottom row first.
struct RenderedFrame {
    // image points into pixels, so a RenderedFrame has to stay alive for as long as its image is
    // read.
    std::vector<uint8_t> pixels;
    image::PixelView image;
};

RenderedFrame renderedFrame(int width, int height, korvane::test::Rgb colour) {
    RenderedFrame frame;
    // Four bytes per pixel: 720 x 1280 gives 3,686,400 bytes. The size_t cast makes the product
    // size_t rather than int.
    frame.pixels.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < frame.pixels.size(); i += 4) {
        frame.pixels[i] = colour[0];
        frame.pixels[i + 1] = colour[1];
        frame.pixels[i + 2] = colour[2];
        frame.pixels[i + 3] = 255;
    }
    // The row stride is width times 4, so rows follow each other with no padding.
    frame.image = {frame.pixels.data(),        width, height, size_t(width) * 4,
                   image::PixelFormat::rgba32, true};
    return frame;
}

// The filename "scene" and the mp4 type give these small settings the same output path as
// RecordSettings::scene(). Each test gets its own TempHome, so the files of different tests do not
// meet.
RecordSettings smallSettings(bool enableAudio) {
    media::VideoSettings video{media::VideoCodec::h264, 64, 96};
    return RecordSettings(std::make_shared<korvane::CachesURLGenerator>(), 600,
                          media::MovieFileType::mp4(), "scene", {64, 96}, video, true, enableAudio);
}

// Finishes the recording and pumps the main queue until its completion has run.
std::optional<platform::Status> finishAndWait(Recording& recording) {
    // outcome stays empty when the completion has not run within the 30 s, so a caller can tell a
    // missing completion from a failed one.
    std::optional<platform::Status> outcome;
    recording.finish([&](platform::Status status) { outcome = status; });
    korvane::test::pumpMainUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30));
    return outcome;
}

}  // namespace

TEST(Recording, WritesEveryFrameAt30FramesASecondWithAnAacTrack) {
    TempHome home;
    auto recording = Recording::make(RecordSettings::scene());
    ASSERT_TRUE(recording->start().ok());
    auto frame = renderedFrame(720, 1280, {30, 200, 90});
    for (int i = 0; i < 60; ++i) {
        // Frames are stamped i/30 s on a time scale of 600, which is 20 ticks apart. Sixty of them
        // span the 2.0 s that the probe expects for the video.
        ASSERT_TRUE(recording->append(
            frame.image, platform::MediaTime::fromSeconds(i * 0.03333333333333333, 600)));
    }
    EXPECT_EQ(recording->startTime(), platform::MediaTime::zero());
    EXPECT_EQ(recording->numberOfFrames(), 60);
    auto outcome = finishAndWait(*recording);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->ok());
    // Finishing also leaves the recording in its not-started state.
    EXPECT_FALSE(recording->isStarted());

    auto probe = korvane::test::probeMovie(*RecordSettings::scene().outputURL(), true);
    auto video = korvane::test::probeStream(probe, "video");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], 720);
    EXPECT_EQ(video["height"], 1280);
    EXPECT_EQ(video["r_frame_rate"], "30/1");
    EXPECT_EQ(korvane::test::probeNumber(video, "nb_read_frames"), 60);
    EXPECT_NEAR(korvane::test::probeNumber(video, "duration"), 2.0, 1e-6);
    // Nothing was said: the sound track holds silence for the movie's length.
    auto audio = korvane::test::probeStream(probe, "audio");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_NEAR(korvane::test::probeNumber(audio, "duration"), 2.0, 0.05);
}

TEST(Recording, TakesNoFrameBeforeItStartsAndStartsOnce) {
    TempHome home;
    auto recording = Recording::make(smallSettings(false));
    auto frame = renderedFrame(64, 96, {200, 10, 10});
    // Before start, append refuses the frame and returns false.
    EXPECT_FALSE(recording->append(frame.image, platform::MediaTime::zero()));
    bool called = false;
    // finish before start does nothing. called is still false after the later real finish, so this
    // completion is dropped and never kept for later.
    recording->finish([&](platform::Status) { called = true; });  // not started: nothing
    ASSERT_TRUE(recording->start().ok());
    auto writer = recording->assetWriter();
    // A second start succeeds without making a new writer: assetWriter returns the same pointer.
    ASSERT_TRUE(recording->start().ok());
    EXPECT_EQ(recording->assetWriter(), writer);
    // No audio input when the settings ask for none.
    EXPECT_EQ(recording->audioWriterInput(), nullptr);
    // The first frame's time starts the movie.
    EXPECT_TRUE(recording->append(frame.image, platform::MediaTime::fromSeconds(5.0, 600)));
    // The first appended time, 5.0 s, becomes startTime. The probed file still starts at 0, so the
    // frame times are written relative to that first frame.
    EXPECT_TRUE(
        recording->append(frame.image, platform::MediaTime::fromSeconds(5.0 + 1.0 / 30, 600)));
    EXPECT_EQ(recording->startTime(), platform::MediaTime::fromSeconds(5.0, 600));
    ASSERT_TRUE(finishAndWait(*recording).value_or(platform::fail("no completion")).ok());
    EXPECT_FALSE(called);

    auto probe = korvane::test::probeMovie(*smallSettings(false).outputURL(), true);
    EXPECT_EQ(
        korvane::test::probeNumber(korvane::test::probeStream(probe, "video"), "nb_read_frames"),
        2);
    EXPECT_TRUE(korvane::test::probeStream(probe, "audio").is_null());
    EXPECT_NEAR(korvane::test::probeNumber(probe["format"], "start_time"), 0.0, 1e-6);
}

TEST(Recording, ReplacesAMovieLeftByAnEarlierRecording) {
    TempHome home;
    auto output = *smallSettings(false).outputURL();
    std::ofstream(output) << "old movie";
    auto recording = Recording::make(smallSettings(false));
    ASSERT_TRUE(recording->start().ok());
    // A movie left at the output path is deleted by start, before any frame is appended.
    EXPECT_FALSE(fs::exists(output));  // removed when the recording starts
    auto frame = renderedFrame(64, 96, {10, 10, 200});
    recording->append(frame.image, platform::MediaTime::zero());
    ASSERT_TRUE(finishAndWait(*recording)->ok());
    auto frames = korvane::test::probeNumber(
        korvane::test::probeStream(korvane::test::probeMovie(output, true), "video"),
        "nb_read_frames");
    EXPECT_EQ(frames, 1);
}

// A plain file named records stands where the folder must be, so the writer cannot be made. start
// fails with a message that begins "AVAssetWriter() failed", the recording stays unstarted, and it
// refuses frames.
TEST(Recording, AWriterThatCannotBeMadeIsAFailureNotACrash) {
    TempHome home;
    fs::create_directories(home.root() / "Caches");
    std::ofstream(home.root() / "Caches" / "records") << "a file where the folder should be";
    auto recording = Recording::make(RecordSettings::scene());
    auto started = recording->start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message.rfind("AVAssetWriter() failed", 0), 0u)
        << started.error().message;
    EXPECT_FALSE(recording->isStarted());
    auto frame = renderedFrame(720, 1280, {0, 0, 0});
    EXPECT_FALSE(recording->append(frame.image, platform::MediaTime::zero()));
}

// The audio-enabled settings are used here, and the folder is removed only after start. The
// failure appears at finish: the completion receives an error that names scene.mp4, and the
// writer's status becomes failed.
TEST(Recording, PassesAFailedWriterOnToItsCompletion) {
    TempHome home;
    auto recording = Recording::make(smallSettings(true));
    ASSERT_TRUE(recording->start().ok());
    auto frame = renderedFrame(64, 96, {10, 200, 10});
    recording->append(frame.image, platform::MediaTime::zero());
    // The folder goes away under the recording: the movie cannot be put in place.
    fs::remove_all(home.root() / "Caches" / "records");
    auto outcome = finishAndWait(*recording);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->ok());
    EXPECT_NE(outcome->error().message.find("scene.mp4"), std::string::npos)
        << outcome->error().message;
    EXPECT_EQ(recording->assetWriter()->status(), media::MovieWriter::Status::failed);
}

// The seconds are counted on the loop of the thread that started the recording, a tick every
// 0.1 s of its clock, each posted with the count; finishing or cancelling there stops them: no
// tick follows, however long the loop runs on.
TEST(Recording, CountsTheSecondsOnItsCallersLoopAndNoTickFollowsAStop) {
    struct Case {
        const char* name;
        bool finish;  // else cancel
    };
    // The same checks run twice, once stopping with finish and once with cancel.
    for (const Case& c : {Case{"finish", true}, Case{"cancel", false}}) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // Ticks come only when this manual clock is advanced, so the counts below are exact.
        platform::dispatch::ManualTime time;
        std::vector<double> posted;
        bool allOnTheCallersLoop = true;
        auto observer = platform::dispatch::NotificationCenter::defaultCenter().addObserver(
            korvane::kRecordingPastTimerNotification,
            [&](const platform::dispatch::Notification& notification) {
                posted.push_back(std::any_cast<double>(notification.object));
                allOnTheCallersLoop = allOnTheCallersLoop && platform::dispatch::main().isCurrent();
            });
        auto recording = Recording::make(smallSettings(false));
        ASSERT_TRUE(recording->start().ok());
        // start posts a tick of 0.0 at once, before any time passes.
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0], 0.0);

        // 350 ms gives ticks at 0.1, 0.2 and 0.3. The remaining 50 ms posts nothing, so posted
        // holds four values and secondsPast reads 0.3.
        time.advance(std::chrono::milliseconds(350));  // three ticks
        EXPECT_NEAR(recording->secondsPast().get(), 0.3, 1e-9);
        ASSERT_EQ(posted.size(), 4u);
        for (size_t tick = 1; tick < posted.size(); ++tick)
            EXPECT_NEAR(posted[tick], 0.1 * double(tick), 1e-9) << tick;

        recording->append(renderedFrame(64, 96, {1, 2, 3}).image, platform::MediaTime::zero());
        if (c.finish) {
            ASSERT_TRUE(finishAndWait(*recording).value_or(platform::fail("no completion")).ok());
        } else {
            recording->cancel();
        }
        // Stopping resets secondsPast to 0. Advancing a further second adds no posts, which shows
        // the timer really stopped.
        EXPECT_EQ(recording->secondsPast().get(), 0.0);
        time.advance(std::chrono::seconds(1));
        EXPECT_EQ(posted.size(), 4u);
        EXPECT_EQ(recording->secondsPast().get(), 0.0);
        EXPECT_TRUE(allOnTheCallersLoop);
    }
}

// A recording stopped half-way (a production cancelled, a frame that failed) leaves nothing:
// no movie under its name, nothing staged beside it, and no completion.
TEST(Recording, ACancelledRecordingLeavesNoMovie) {
    TempHome home;
    const auto output = *smallSettings(true).outputURL();
    auto recording = Recording::make(smallSettings(true));
    // cancel before start does nothing, and start still succeeds after it.
    recording->cancel();  // not started: nothing
    ASSERT_TRUE(recording->start().ok());
    auto frame = renderedFrame(64, 96, {200, 200, 10});
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(
            recording->append(frame.image, platform::MediaTime::fromSeconds(i / 30.0, 600)));
    }
    // cancel after 20 frames ends the recording. Later appends are refused, and the writer's
    // status becomes cancelled.
    recording->cancel();
    EXPECT_FALSE(recording->isStarted());
    EXPECT_FALSE(recording->append(frame.image, platform::MediaTime::fromSeconds(1.0, 600)));
    bool called = false;
    // The main loop runs for 200 ms so that a completion, if it had been queued, would get the
    // chance to run.
    recording->finish([&](platform::Status) { called = true; });  // ended already: nothing
    platform::dispatch::main().runFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(called);
    EXPECT_EQ(recording->assetWriter()->status(), media::MovieWriter::Status::cancelled);
    // The records folder must be empty, with no final movie and no staged file.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(output.parent_path()))
        left.push_back(entry.path());
    // The message is built only when the expectation fails, and then left is not empty, so front()
    // is valid.
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ(recording->secondsPast().get(), 0.0);
}
