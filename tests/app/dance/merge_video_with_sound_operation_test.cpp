// ctest-label: video
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/dance/merge_video_with_sound_operation.h"
#include "platform/media/movie_asset.h"
#include "platform/media/movie_reader.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/temp_home.h"

namespace media = platform::media;
namespace fs = std::filesystem;
using korvane::AsyncOperation;
using korvane::MergeVideoWithSoundOperation;
using korvane::RecordSettings;
using korvane::VideoOperation;
using korvane::test::TempHome;
using Kind = AsyncOperation::FinishedType::Kind;

namespace {

// Offers a progress rate to its dependants, as the scene recording does.
class RateOffer final : public platform::dispatch::Operation,
                        public korvane::OperationValuePass<double> {
  public:
    // Publishes rate_ under progressRateKey. An operation that depends on this one reads that rate
    // as its progress step per frame.
    explicit RateOffer(double rate) : rate_(rate) {}
    korvane::OperationValue<double> operationValue() const override {
        return {{korvane::operation_keys::progressRateKey}, rate_};
    }

  private:
    double rate_;
};

// Captures the operations' lines for the test's life.
class Lines {
  public:
    Lines() {
        // Installs a process-wide line sink. Lines from any thread are appended under the lock.
        AsyncOperation::setLineOutput([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    // Removes the sink so later lines are not sent into a destroyed object.
    ~Lines() { AsyncOperation::setLineOutput(nullptr); }
    // Matches any captured line that contains the text anywhere.
    bool contains(const std::string& text) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class Progress {
  public:
    // The progress callback may run on the operation's thread, hence the lock.
    void add(double value) {
        std::lock_guard lock(mutex_);
        values_.push_back(value);
    }
    // Returns a copy taken under the lock, so the caller reads it without locking.
    std::vector<double> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<double> values_;
};

// Runs the operation as the production queue would and waits until it has ended.
void runToEnd(const std::shared_ptr<VideoOperation>& operation) {
    // Starts the operation, then polls every 2 ms for up to 60 s. The test fails if the operation
    // has not finished by then.
    operation->start();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!operation->isFinished() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(operation->isFinished());
}

struct Files {
    fs::path recording;
    fs::path sound;
};

// A recording of `frames` coloured frames and a sound file of `soundSeconds`.
Files makeFiles(const TempHome& home, int frames, double soundSeconds, int width = 720,
                int height = 1280) {
    // The recording goes under Caches/records so the cleanup checks can watch that folder. The
    // sound goes at the home root.
    Files files{home.root() / "Caches" / "records" / "scene.mp4",
                home.root() / "sound_dance_v1.mp4"};
    fs::create_directories(files.recording.parent_path());
    // Frames default to 720 by 1280 unless the caller passes a smaller size.
    EXPECT_TRUE(korvane::test::writeTestMovie(files.recording,
                                              {.frames = frames, .width = width, .height = height})
                    .ok());
    EXPECT_TRUE(korvane::test::makeSoundFile(files.sound, soundSeconds).ok());
    return files;
}

// The records folder once a cancelled or failed merge has cleaned up: scene.mp4 alone.
bool waitUntilOnlyTheRecordingIsLeft(const fs::path& folder) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        // Counts every entry in the folder on each poll.
        auto count = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
        // Succeeds only when scene.mp4 is the single entry, meaning any output or partial file is
        // gone.
        if (count == 1 && fs::exists(folder / "scene.mp4")) return true;
        // Gives up after 10 s.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// 64 by 96 h264 settings in an mp4, with output placed through CachesURLGenerator, so these runs
// stay small.
RecordSettings smallVideoSettings() {
    return RecordSettings(std::make_shared<korvane::CachesURLGenerator>(), 600,
                          media::MovieFileType::mp4(), "video", {64, 96},
                          media::VideoSettings{media::VideoCodec::h264, 64, 96}, true, true);
}

}  // namespace

// Full-size merge of 90 frames with a 60 s sound. The output is an MP4 with h264 video at 720 by
// 1280 lasting 3 s, and AAC audio lasting 60 s. The container lasts as long as the sound.
TEST(MergeVideoWithSound, WritesEveryRecordedFrameAndTheWholeSoundIntoAnMp4) {
    TempHome home;
    Lines lines;
    auto files = makeFiles(home, 90, 60.0);
    auto operation = std::make_shared<MergeVideoWithSoundOperation>(files.recording, files.sound,
                                                                    RecordSettings::video());
    runToEnd(operation);
    ASSERT_EQ(operation->state().finishedType.kind, Kind::success);

    auto output = *RecordSettings::video().outputURL();
    auto probe = korvane::test::probeMovie(output, true);
    EXPECT_EQ(probe["format"]["tags"]["major_brand"], "isom");  // MP4, not a QuickTime movie
    auto video = korvane::test::probeStream(probe, "video");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], 720);
    EXPECT_EQ(video["height"], 1280);
    EXPECT_EQ(korvane::test::probeNumber(video, "nb_read_frames"), 90);
    // 90 frames at 30 per second gives 3.0 s.
    EXPECT_NEAR(korvane::test::probeNumber(video, "duration"), 3.0, 1e-3);
    auto audio = korvane::test::probeStream(probe, "audio");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_NEAR(korvane::test::probeNumber(audio, "duration"), 60.0, 0.05);
    // The container's duration follows the 60 s sound, not the 3 s picture.
    EXPECT_NEAR(korvane::test::probeNumber(probe["format"], "duration"), 60.0, 0.05);

    // The frames are the recording's, at their own times.
    int frames = korvane::test::forEachVideoFrame(
        output, [](const platform::image::SampleBuffer& sample, int index) {
            // Timestamps are the frame index over 30: frame 45 sits at 1.5 s.
            EXPECT_EQ(sample.presentationTimeStamp(), (platform::MediaTime{index, 30})) << index;
            // Samples the centre pixel of the 720 by 1280 frame. A tolerance of 16 leaves room for
            // compression.
            auto colour = korvane::test::colourAt(*sample.imageBuffer(), 360, 640);
            EXPECT_TRUE(korvane::test::closeTo(colour, korvane::test::colourOfFrame(index), 16))
                << index;
        });
    EXPECT_EQ(frames, 90);
    EXPECT_FALSE(lines.contains("VideoOperation error"));
}

// Progress is reported once per frame, 90 calls in all. With the 1/90 rate offered by a
// dependency, call k reports 0.9 + 0.09 * (k + 1) / 90. Without it, every call reports the range
// start of 0.9.
TEST(MergeVideoWithSound, ReportsProgressPerFrameAtTheRecordingsRate) {
    TempHome home;
    Lines lines;
    auto files = makeFiles(home, 90, 3.0, 64, 96);
    for (bool withRate : {true, false}) {
        auto operation = std::make_shared<MergeVideoWithSoundOperation>(
            files.recording, files.sound, smallVideoSettings());
        if (withRate) {
            auto recording = std::make_shared<RateOffer>(1.0 / 90);
            // The dependency is started before it is added, as a finished recording would be.
            recording->start();
            operation->addDependency(recording);
        }
        // Progress is mapped into the range 0.9 to 0.99.
        operation->setProgressRange({0.9, 0.99});
        Progress progress;
        operation->setProgressCallback([&](double value) { progress.add(value); });
        runToEnd(operation);
        ASSERT_EQ(operation->state().finishedType.kind, Kind::success);
        auto values = progress.values();
        ASSERT_EQ(values.size(), 90u);
        for (size_t k = 0; k < values.size(); ++k) {
            // For example, k = 44 gives 0.9 + 0.09 * 45 / 90 = 0.945, and the last call (k = 89)
            // gives 0.99.
            double expected = withRate ? 0.9 + 0.09 * double(k + 1) / 90 : 0.9;
            EXPECT_NEAR(values[k], expected, 1e-9) << k;
        }
    }
}

// Cancelling on the tenth progress call must end the operation as cancelled and leave no movie or
// partial file behind.
TEST(MergeVideoWithSound, CancellingDuringTheTransferEndsAsCancelledWithoutAMovie) {
    TempHome home;
    Lines lines;
    auto files = makeFiles(home, 90, 5.0, 64, 96);
    auto operation = std::make_shared<MergeVideoWithSoundOperation>(files.recording, files.sound,
                                                                    smallVideoSettings());
    auto recording = std::make_shared<RateOffer>(1.0 / 90);
    recording->start();
    operation->addDependency(recording);
    std::atomic<int> frames = 0;
    // A weak pointer, so the callback stored in the operation does not keep the operation alive
    // through a cycle.
    std::weak_ptr<VideoOperation> weak = operation;
    operation->setProgressCallback([&](double) {
        // The counter equals 10 exactly once, so cancel() is called once.
        if (++frames == 10) {
            if (auto self = weak.lock()) self->cancel();
        }
    });
    runToEnd(operation);
    EXPECT_EQ(operation->state().finishedType.kind, Kind::cancelled);
    // The transfer stops at its next sample and the writer is cancelled: no movie, no trace.
    auto output = *smallVideoSettings().outputURL();
    // Waits up to 10 s for the records folder to be left with scene.mp4 alone.
    EXPECT_TRUE(waitUntilOnlyTheRecordingIsLeft(output.parent_path()));
    // Fewer than 90 progress calls shows the transfer stopped early.
    EXPECT_LT(frames.load(), 90);
    EXPECT_FALSE(fs::exists(output));
    // Checked again after cleanup, so a later success cannot have replaced the cancelled state.
    EXPECT_EQ(operation->state().finishedType.kind, Kind::cancelled);  // no success follows
}

// Four unfit inputs each end in failure with the expected text in the message. Each also leaves
// the records folder with scene.mp4 alone.
TEST(MergeVideoWithSound, FailsWhenAFileIsMissingOrUnfit) {
    TempHome home;
    auto files = makeFiles(home, 3, 1.0, 64, 96);
    auto silentVideo = home.root() / "no_video_track.mp4";
    // The false argument makes a file that, as the case table below names it, has no video track.
    ASSERT_TRUE(korvane::test::makeSoundFile(silentVideo, 1.0, false).ok());
    auto cutRecording = home.root() / "cut_scene.mp4";
    ASSERT_TRUE(korvane::test::writeTestMovie(
                    cutRecording, {.frames = 30, .width = 64, .height = 96, .audioTrack = false})
                    .ok());
    // Cuts the recording to half its length so it cannot be read through.
    ASSERT_TRUE(korvane::test::cutShort(cutRecording, 0.5).ok());
    struct Case {
        const char* name;
        fs::path recording;
        fs::path sound;
        std::string message;
    };
    const Case cases[] = {
        {"missing sound", files.recording, home.root() / "missing.mp4", "missing.mp4"},
        {"missing recording", home.root() / "none.mp4", files.sound, "none.mp4"},
        {"sound without a video track", files.recording, silentVideo, "needs a video track"},
        {"recording cut short", cutRecording, files.sound, "The recording cannot be read: "},
    };
    for (const auto& c : cases) {
        Lines lines;
        // The output path is worked out before the run, so its folder can be watched afterwards.
        auto output = *smallVideoSettings().outputURL();
        auto operation = std::make_shared<MergeVideoWithSoundOperation>(c.recording, c.sound,
                                                                        smallVideoSettings());
        runToEnd(operation);
        auto finished = operation->state().finishedType;
        ASSERT_EQ(finished.kind, Kind::failure) << c.name;
        EXPECT_NE(finished.error->message.find(c.message), std::string::npos)
            << c.name << ": " << finished.error->message;
        // Every case except the one without a video track must also log the error line.
        if (std::string(c.name) != "sound without a video track") {
            EXPECT_TRUE(lines.contains("VideoOperation error")) << c.name;
        }
        EXPECT_TRUE(waitUntilOnlyTheRecordingIsLeft(output.parent_path())) << c.name;
    }
}

// A damaged sound download (cut short, or its sound data damaged inside a whole container)
// fails the merge, and the sound check a production makes before it renders, and it goes, so
// that the next preparation fetches it again.
TEST(MergeVideoWithSound, ADamagedSoundFailsTheMergeAndIsFetchedAgain) {
    // Each case damages a freshly made sound in its own way. cause is text the message must
    // contain, and the two cut cases name no particular cause.
    const struct {
        const char* name;
        std::function<platform::Status(const fs::path&)> damage;
        const char* cause;
    } cases[] = {
        {"cut to 45%", [](const fs::path& file) { return korvane::test::cutShort(file, 0.45); },
         ""},
        {"cut to 2%", [](const fs::path& file) { return korvane::test::cutShort(file, 0.02); }, ""},
        {"sound data damaged", korvane::test::damageSoundData, "its audio track does not decode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        Lines lines;
        auto files = makeFiles(home, 60, 3.0, 64, 96);  // two seconds of picture
        const fs::path cached = home.root() / "Caches" / "sound" / "sound_dance_v1.mp4";
        fs::create_directories(cached.parent_path());
        // Rebuilds and damages the sound. It runs twice because the check deletes the damaged
        // file.
        auto damage = [&] {
            ASSERT_TRUE(korvane::test::makeSoundFile(cached, 3.0).ok());
            ASSERT_TRUE(c.damage(cached));
        };

        damage();
        auto checked = MergeVideoWithSoundOperation::checkSound(cached);
        ASSERT_FALSE(checked.ok());
        // rfind from position 0 equal to 0 means the message starts with the prefix.
        EXPECT_EQ(checked.error().message.rfind("The dance's sound cannot be played: ", 0), 0u)
            << checked.error().message;
        EXPECT_NE(checked.error().message.find(c.cause), std::string::npos)
            << checked.error().message;
        // The check deletes the damaged sound, so the next preparation fetches it again.
        EXPECT_FALSE(fs::exists(cached));

        // Rebuilt, since the check just deleted it.
        damage();
        auto operation = std::make_shared<MergeVideoWithSoundOperation>(files.recording, cached,
                                                                        smallVideoSettings());
        runToEnd(operation);
        auto finished = operation->state().finishedType;
        ASSERT_EQ(finished.kind, Kind::failure);
        EXPECT_EQ(finished.error->message.rfind("The dance's sound cannot be played: ", 0), 0u)
            << finished.error->message;
        EXPECT_FALSE(fs::exists(*smallVideoSettings().outputURL()));
        // The failed merge deletes the damaged sound too.
        EXPECT_FALSE(fs::exists(cached));
    }
}

// A valid sound of any length goes under the picture whole, and every frame is written: a
// sound shorter than the picture leaves the video's last frames silent.
TEST(MergeVideoWithSound, ASoundOfAnyLengthIsMergedWholeUnderEveryFrame) {
    // AAC sound ends on whole blocks of 1024 samples: 1.97 s ends at 1.974 s, 1.9 s at 1.904 s.
    for (double soundSeconds : {1.0, 1.9, 1.97, 2.5}) {
        SCOPED_TRACE(soundSeconds);
        TempHome home;
        Lines lines;
        auto files = makeFiles(home, 60, soundSeconds, 64, 96);  // two seconds of picture
        const fs::path cached = home.root() / "Caches" / "sound" / "sound_dance_v1.mp4";
        fs::create_directories(cached.parent_path());
        // Moved under Caches/sound, where a downloaded sound would sit.
        fs::rename(files.sound, cached);
        EXPECT_TRUE(MergeVideoWithSoundOperation::checkSound(cached).ok());
        auto operation = std::make_shared<MergeVideoWithSoundOperation>(files.recording, cached,
                                                                        smallVideoSettings());
        runToEnd(operation);
        auto finished = operation->state().finishedType;
        ASSERT_EQ(finished.kind, Kind::success) << finished.error->message;
        auto probe = korvane::test::probeMovie(*smallVideoSettings().outputURL(), true);
        auto video = korvane::test::probeStream(probe, "video");
        // Always 60 frames and 2 s of picture, whatever the sound's length.
        EXPECT_EQ(korvane::test::probeNumber(video, "nb_read_frames"), 60);
        EXPECT_NEAR(korvane::test::probeNumber(video, "duration"), 2.0, 1e-3);
        // A margin of 0.05 covers the AAC block rounding noted above: 1.97 s ends at 1.974 s.
        EXPECT_NEAR(
            korvane::test::probeNumber(korvane::test::probeStream(probe, "audio"), "duration"),
            soundSeconds, 0.05);
        EXPECT_TRUE(fs::exists(cached));  // nothing wrong with it
    }
}

TEST(MergeVideoWithSound, ReplacesAMovieLeftByAnEarlierProduction) {
    TempHome home;
    Lines lines;
    auto files = makeFiles(home, 6, 1.0, 64, 96);
    auto output = *smallVideoSettings().outputURL();
    // Plain text at the output path stands where an earlier movie would be.
    std::ofstream(output) << "an earlier production";
    auto operation = std::make_shared<MergeVideoWithSoundOperation>(files.recording, files.sound,
                                                                    smallVideoSettings());
    runToEnd(operation);
    ASSERT_EQ(operation->state().finishedType.kind, Kind::success);
    auto video = korvane::test::probeStream(korvane::test::probeMovie(output, true), "video");
    // Reading six frames shows the file was replaced by a real movie.
    EXPECT_EQ(korvane::test::probeNumber(video, "nb_read_frames"), 6);
}

// combinedStatus keeps the most severe status. The cases rank completed below reading and below
// cancelled, cancelled below failed, and failed below unknown. An empty list folds to completed.
TEST(VideoOperation, FoldsReaderStatusesIntoTheMostSevere) {
    using S = media::MovieReader::Status;
    struct Case {
        std::vector<S> statuses;
        S combined;
    };
    const Case cases[] = {
        {{}, S::completed},
        {{S::completed, S::reading}, S::reading},
        {{S::completed, S::cancelled}, S::cancelled},
        {{S::cancelled, S::failed}, S::failed},
        {{S::reading, S::failed, S::completed}, S::failed},
        {{S::failed, S::unknown}, S::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(VideoOperation::combinedStatus(c.statuses), c.combined);
}
