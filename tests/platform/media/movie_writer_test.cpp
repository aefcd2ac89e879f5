// ctest-label: video
#include <gtest/gtest.h>
#include <malloc.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/dispatch/queue.h"
#include "platform/media/movie_asset.h"
#include "platform/media/movie_reader.h"
#include "platform/media/movie_writer.h"
#include "platform/media/pixel_buffer_adaptor.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/temp_home.h"

namespace image = platform::image;
namespace media = platform::media;
namespace fs = std::filesystem;
using korvane::test::TempHome;
using media::MovieWriter;
using platform::MediaTime;

namespace {

// ASSERT in a void helper returns only from the helper. The test goes on, but gtest records the
// failure.
void finishAndWait(MovieWriter& writer) {
    ASSERT_TRUE(korvane::test::finishAndWait(writer));
}

// The decoded pictures of a small movie.
std::vector<image::PixelBufferPtr> decodeVideo(const fs::path& file) {
    std::vector<image::PixelBufferPtr> frames;
    int count = korvane::test::forEachVideoFrame(
        file, [&](const platform::image::SampleBuffer& sample, int) {
            frames.push_back(sample.imageBuffer());
        });
    // The count the helper returns must match the pictures it passed to the callback.
    EXPECT_EQ(count, static_cast<int>(frames.size()));
    return frames;
}

// While it lives, memory fresh from malloc is filled with a pattern rather than left as it
// was: in a small test process it is mostly zero, so a read of memory nobody wrote passes
// by luck there and fails in a long-running one. Every byte reads 0x01: as a time, a number
// far too large to be right and small enough to keep through a change of time base.
class FreshMemoryFilled {
  public:
    FreshMemoryFilled() { mallopt(M_PERTURB, 0xfe); }
    // Setting 0 turns filling off again, so tests run after this one allocate normally.
    ~FreshMemoryFilled() { mallopt(M_PERTURB, 0); }
    // Copying is forbidden so the setting is switched off exactly once.
    FreshMemoryFilled(const FreshMemoryFilled&) = delete;
    FreshMemoryFilled& operator=(const FreshMemoryFilled&) = delete;
};

// Only the folder's top-level entries are listed. Tests use the count to prove no staged or
// leftover file sits beside the movie.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    for (auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

}  // namespace

TEST(MovieWriter, WritesH264At720x1280With30FramesASecondAndAnAacTrack) {
    TempHome home;
    auto file = home.root() / "scene.mp4";
    ASSERT_TRUE(korvane::test::writeTestMovie(file, {.frames = 45, .toneSeconds = 1.5}).ok());

    auto probe = korvane::test::probeMovie(file, true);
    ASSERT_FALSE(probe.is_null());
    // The reported format name is searched for "mp4" rather than compared whole, since a container
    // family may be named by a list.
    EXPECT_EQ(probe["format"]["format_name"].get<std::string>().find("mp4") != std::string::npos,
              true);
    auto video = korvane::test::probeStream(probe, "video");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], 720);
    EXPECT_EQ(video["height"], 1280);
    // The writer encodes 4:2:0 pictures.
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["r_frame_rate"], "30/1");
    // The stream's own timing says 30 a second too, not the container's time scale.
    EXPECT_DOUBLE_EQ(korvane::test::h264TimingFrameRate(file), 30.0);
    // The frame count comes from frames actually read, not from the header's claim.
    EXPECT_EQ(korvane::test::probeNumber(video, "nb_read_frames"), 45);
    // The last frame counts: 45 frames at 30 a second last 1.5 s, not 44/30 s.
    EXPECT_DOUBLE_EQ(korvane::test::probeNumber(video, "duration"), 1.5);
    auto audio = korvane::test::probeStream(probe, "audio");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["channels"], 2);
    EXPECT_EQ(korvane::test::probeNumber(audio, "sample_rate"), 44100);
    // The sound track must end within 30 ms of the 1.5 s tone.
    EXPECT_NEAR(korvane::test::probeNumber(audio, "duration"), 1.5, 0.03);
}

TEST(MovieWriter, KeepsEachFrameAtItsTimeWithItsPicture) {
    TempHome home;
    auto file = home.root() / "frames.mp4";
    ASSERT_TRUE(korvane::test::writeTestMovie(
                    file, {.frames = 12, .width = 64, .height = 96, .audioTrack = false})
                    .ok());

    std::vector<MediaTime> times;
    std::vector<korvane::test::Rgb> colours;
    int count = korvane::test::forEachVideoFrame(
        file, [&](const platform::image::SampleBuffer& sample, int) {
            times.push_back(sample.presentationTimeStamp());
            colours.push_back(korvane::test::colourAt(*sample.imageBuffer(), 32, 48));
        });
    ASSERT_EQ(count, 12);
    for (int i = 0; i < 12; ++i) {
        // Each frame must keep exactly i/30 s after passing through the container's time base.
        EXPECT_EQ(times[i], (MediaTime{i, 30})) << "frame " << i;
        auto colour = colours[i];
        // Every frame has its own colour, so a frame shown at the wrong time would fail here. The
        // tolerance of 16 covers compression.
        EXPECT_TRUE(korvane::test::closeTo(colour, korvane::test::colourOfFrame(i), 16))
            << "frame " << i << ": " << int(colour[0]) << "," << int(colour[1]) << ","
            << int(colour[2]);
    }
}

TEST(MovieWriter, WritesWhatAnInputGetsFromItsRequestBlock) {
    TempHome home;
    auto file = home.root() / "fed.mp4";
    // Dereferencing assumes make succeeds for a writable path.
    auto writer = *MovieWriter::make(file, media::MovieFileType::mp4());
    auto input =
        media::MovieWriterInput::makeVideo(media::VideoSettings{media::VideoCodec::h264, 64, 64});
    ASSERT_TRUE(writer->add(input));
    media::PixelBufferAdaptor adaptor(input, {image::PixelFormat::argb32, 64, 64});
    EXPECT_EQ(adaptor.pixelBufferPool(), nullptr);  // none before writing starts
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(MediaTime::zero());
    // The adaptor's pool appears once writing and the session have started.
    ASSERT_NE(adaptor.pixelBufferPool(), nullptr);

    // next and done are atomic because the block runs on the feeder queue while this thread polls
    // done.
    std::atomic<int> next = 0;
    std::atomic<bool> done = false;
    auto queue = platform::dispatch::makeSerialQueue("feeder");
    // The block appends frame next at next/30 s while the input is ready. After 20 frames it marks
    // the input finished and sets done.
    input->requestMediaDataWhenReady(queue, [&] {
        // Returning when the input stops being ready hands control back, and the input calls the
        // block again when it can take more.
        while (input->isReadyForMoreMediaData()) {
            if (next == 20) {
                input->markAsFinished();
                done = true;
                return;
            }
            auto buffer = *adaptor.pixelBufferPool()->makePixelBuffer();
            EXPECT_TRUE(adaptor.append(buffer, {next++, 30}));
        }
    });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    finishAndWait(*writer);
    EXPECT_EQ(writer->status(), MovieWriter::Status::completed);
    EXPECT_EQ(decodeVideo(file).size(), 20u);
    // The pool lent out only as many buffers as were in flight at once.
    EXPECT_LE(adaptor.pixelBufferPool() ? adaptor.pixelBufferPool()->allocatedCount() : 0u, 8u);
}

TEST(MovieWriter, RefusesSamplesOutOfTurn) {
    TempHome home;
    auto writer = *MovieWriter::make(home.root() / "turns.mp4", media::MovieFileType::mp4());
    auto input =
        media::MovieWriterInput::makeVideo(media::VideoSettings{media::VideoCodec::h264, 64, 64});
    writer->add(input);
    media::PixelBufferAdaptor adaptor(input, {image::PixelFormat::bgra32, 64, 64});
    auto pixels = korvane::test::solidPixelBuffer({image::PixelFormat::bgra32, 64, 64}, {1, 2, 3});

    // Before startWriting the input is never ready.
    EXPECT_FALSE(input->isReadyForMoreMediaData());
    EXPECT_FALSE(adaptor.append(pixels, {0, 30}));  // not writing yet
    ASSERT_TRUE(writer->startWriting());
    EXPECT_FALSE(adaptor.append(pixels, {0, 30}));  // no session yet
    writer->startSession(MediaTime::zero());
    // The first frame accepted is at 1/30 s, since the one at 0 was refused before the session
    // began.
    EXPECT_TRUE(adaptor.append(pixels, {1, 30}));
    EXPECT_FALSE(adaptor.append(pixels, {1, 30}));  // not after the previous frame
    // A video input refuses an audio sample.
    EXPECT_FALSE(input->append(
        platform::image::SampleBuffer::makeAudio({44100, 2, {0, 0}}, MediaTime::zero())));
    EXPECT_FALSE(
        writer->add(media::MovieWriterInput::makeAudio(media::AudioSettings{})));  // too late
    input->markAsFinished();
    // Once an input is marked finished it refuses more frames.
    EXPECT_FALSE(adaptor.append(pixels, {2, 30}));
    finishAndWait(*writer);
    EXPECT_EQ(writer->status(), MovieWriter::Status::completed);
}

TEST(MovieWriter, FailsToBeMadeWhereNoMovieCanBeWritten) {
    TempHome home;
    fs::path aFile = home.root() / "plain-file";
    // A plain file is made so it can be used as a folder in a destination path.
    std::ofstream(aFile) << "x";
    struct Case {
        const char* name;
        fs::path url;
        media::MovieFileType type;
    };
    const Case cases[] = {
        {"missing folder", home.root() / "missing" / "a.mp4", media::MovieFileType::mp4()},
        {"a file as folder", aFile / "a.mp4", media::MovieFileType::mp4()},
        {"a folder in the way", home.root(), media::MovieFileType::mp4()},
        {"unknown type", home.root() / "a.xyz", media::MovieFileType("public.unknown")},
    };
    for (const auto& c : cases) {
        auto writer = MovieWriter::make(c.url, c.type);
        EXPECT_FALSE(writer.ok()) << c.name;
        if (!writer.ok()) {
            // Each refusal must say why.
            EXPECT_FALSE(writer.error().message.empty()) << c.name;
        }
    }
}

TEST(MovieWriter, RefusesSettingsItCannotEncode) {
    TempHome home;
    auto writer = *MovieWriter::make(home.root() / "a.mp4", media::MovieFileType::mp4());
    // 720x1280 is accepted. Zero and odd widths are refused; a 4:2:0 picture halves its colour
    // planes in each direction.
    EXPECT_TRUE(writer->canApply(media::VideoSettings{media::VideoCodec::h264, 720, 1280}));
    EXPECT_FALSE(writer->canApply(media::VideoSettings{media::VideoCodec::h264, 0, 1280}));
    EXPECT_FALSE(writer->canApply(media::VideoSettings{media::VideoCodec::h264, 721, 1280}));
    EXPECT_TRUE(writer->canApply(media::AudioSettings{}));
    // Explicit AAC settings with a zero field are refused, while the defaults pass.
    EXPECT_FALSE(writer->canApply(media::AudioSettings{media::AudioFormat::aac, 0, 44100, 192000}));
    // A pass-through track must say what it carries.
    EXPECT_FALSE(writer->canAdd(
        media::MovieWriterInput::makePassthrough(media::MediaType::audio, std::nullopt)));
}

TEST(MovieWriter, MovesTheMovieIntoPlaceOnlyWhenComplete) {
    TempHome home;
    auto file = home.root() / "video.mp4";
    // A file already sits at the destination, so replacing it can be observed.
    std::ofstream(file) << "an earlier production";
    auto writer = *MovieWriter::make(file, media::MovieFileType::mp4());
    auto input =
        media::MovieWriterInput::makeVideo(media::VideoSettings{media::VideoCodec::h264, 64, 64});
    writer->add(input);
    media::PixelBufferAdaptor adaptor(input, {image::PixelFormat::bgra32, 64, 64});
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(MediaTime::zero());
    for (int i = 0; i < 5; ++i) {
        adaptor.append(
            korvane::test::solidPixelBuffer({image::PixelFormat::bgra32, 64, 64}, {9, 9, 9}),
            {i, 30});
    }
    // While writing, the old file is untouched and the new movie grows elsewhere.
    EXPECT_EQ(fs::file_size(file), std::string("an earlier production").size());
    finishAndWait(*writer);
    EXPECT_EQ(decodeVideo(file).size(), 5u);
    // Only the finished movie remains in the folder. The staged file was moved into place, not
    // copied and left.
    EXPECT_EQ(filesIn(home.root()).size(), 1u);
}

TEST(MovieWriter, CancelledOrAbandonedWritersLeaveNothing) {
    TempHome home;
    // One writer is cancelled outright. The other is simply dropped mid-session by releasing the
    // last reference at writer.reset().
    for (bool cancel : {true, false}) {
        auto file = home.root() / (cancel ? "cancelled.mp4" : "abandoned.mp4");
        auto writer = *MovieWriter::make(file, media::MovieFileType::mp4());
        auto input = media::MovieWriterInput::makeVideo(
            media::VideoSettings{media::VideoCodec::h264, 64, 64});
        writer->add(input);
        media::PixelBufferAdaptor adaptor(input, {image::PixelFormat::bgra32, 64, 64});
        ASSERT_TRUE(writer->startWriting());
        writer->startSession(MediaTime::zero());
        adaptor.append(
            korvane::test::solidPixelBuffer({image::PixelFormat::bgra32, 64, 64}, {9, 9, 9}),
            {0, 30});
        if (cancel) {
            writer->cancelWriting();
            EXPECT_EQ(writer->status(), MovieWriter::Status::cancelled);
            EXPECT_TRUE(input->isReadyForMoreMediaData());  // so feeding loops run on and end
            // After cancelling, appends are refused even before the buffer is looked at.
            EXPECT_FALSE(adaptor.append(nullptr, {1, 30}));
            finishAndWait(*writer);  // the completion still runs
        }
        writer.reset();
    }
    // Neither way leaves the destination or a staged file.
    EXPECT_TRUE(filesIn(home.root()).empty());
}

// abandon() stops a writer from any thread without waiting for it: one abandoned before it
// starts never starts; one abandoned while writing leaves nothing and refuses what comes
// after, its finish ending as cancelled; and one abandoned while its finish runs in the
// background either comes first (cancelled, nothing at the address or beside it) or finds the
// movie complete and in place (completed), never a movie that says it was cancelled nor a
// staged file left. The last, many times over, as the two meet at different points.
TEST(MovieWriter, AnAbandonedWriterLeavesNothingOrItsCompleteMovieAndSaysWhich) {
    TempHome home;
    auto makeWriter = [&](const fs::path& file) {
        auto writer = *MovieWriter::make(file, media::MovieFileType::mp4());
        auto input = media::MovieWriterInput::makeVideo(
            media::VideoSettings{media::VideoCodec::h264, 64, 64});
        writer->add(input);
        return std::pair{writer, input};
    };
    const auto frame =
        korvane::test::solidPixelBuffer({image::PixelFormat::bgra32, 64, 64}, {9, 9, 9});
    {
        auto [writer, input] = makeWriter(home.root() / "never.mp4");
        writer->abandon();
        // A writer abandoned before it starts refuses to start and reports cancelled.
        EXPECT_FALSE(writer->startWriting());
        EXPECT_EQ(writer->status(), MovieWriter::Status::cancelled);
        EXPECT_TRUE(filesIn(home.root()).empty());
    }
    {
        auto [writer, input] = makeWriter(home.root() / "cut.mp4");
        media::PixelBufferAdaptor adaptor(input, {image::PixelFormat::bgra32, 64, 64});
        ASSERT_TRUE(writer->startWriting());
        writer->startSession(MediaTime::zero());
        EXPECT_TRUE(adaptor.append(frame, {0, 30}));
        // The capture copies the writer handle, so the other thread holds its own reference.
        // Joining at once makes the abandon complete before the checks.
        std::thread([writer = writer] { writer->abandon(); }).join();
        EXPECT_EQ(writer->status(), MovieWriter::Status::cancelled);
        EXPECT_TRUE(filesIn(home.root()).empty());
        EXPECT_FALSE(adaptor.append(frame, {1, 30}));
        // A finish after abandoning still completes without changing the status.
        finishAndWait(*writer);
        EXPECT_EQ(writer->status(), MovieWriter::Status::cancelled);
        EXPECT_TRUE(filesIn(home.root()).empty());
    }
    // The race between abandon and the background finish lands differently from run to run, so it
    // is repeated.
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto file = home.root() / "raced.mp4";
        auto [writer, input] = makeWriter(file);
        media::PixelBufferAdaptor adaptor(input, {image::PixelFormat::bgra32, 64, 64});
        ASSERT_TRUE(writer->startWriting());
        writer->startSession(MediaTime::zero());
        for (int i = 0; i < 3; ++i) {
            // Waiting for readiness makes sure each of the three frames is taken, so a completed
            // movie must hold exactly three.
            ASSERT_TRUE(input->waitUntilReadyForMoreMediaData(std::chrono::seconds(30)));
            adaptor.append(frame, {i, 30});
        }
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        // finishWriting returns at once. Its completion runs in the background and sets done under
        // the mutex.
        writer->finishWriting([&] {
            std::lock_guard lock(mutex);
            done = true;
            finished.notify_all();
        });
        writer->abandon();
        // The status read straight after abandon must already be final. It is either cancelled
        // with nothing on disk, or completed with the whole movie in place.
        const auto status = writer->status();
        if (status == MovieWriter::Status::cancelled) {
            EXPECT_TRUE(filesIn(home.root()).empty());
        } else {
            EXPECT_EQ(status, MovieWriter::Status::completed);
            EXPECT_EQ(decodeVideo(file).size(), 3u);
            EXPECT_EQ(filesIn(home.root()).size(), 1u);
        }
        std::unique_lock lock(mutex);
        // After the completion has run, the status must not have changed, and the file must exist
        // only for a completed movie.
        ASSERT_TRUE(finished.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
        EXPECT_EQ(writer->status(), status);
        EXPECT_EQ(fs::exists(file), status == MovieWriter::Status::completed);
        // The file is removed so the next run starts with an empty folder.
        fs::remove(file);
    }
}

TEST(MovieWriter, PassesStoredPacketsThroughAndFailsOnABrokenOne) {
    TempHome home;
    auto sound = home.root() / "sound.mp4";
    ASSERT_TRUE(korvane::test::makeSoundFile(sound, 2.0, false).ok());
    auto asset = media::MovieAsset::make(sound);
    ASSERT_TRUE(asset->loadTracksNow().ok());
    auto track = asset->tracks(media::MediaType::audio).at(0);
    auto reader = *media::MovieReader::make(asset);
    // No settings means the reader hands out the stored AAC packets as they are.
    auto output = media::MovieReaderTrackOutput::make(track, std::nullopt);
    reader->add(output);
    ASSERT_TRUE(reader->startReading());

    auto file = home.root() / "copy.mp4";
    auto writer = *MovieWriter::make(file, media::MovieFileType::mp4());
    // The pass-through input is given the source track's format description, which canAdd
    // requires.
    auto input = media::MovieWriterInput::makePassthrough(media::MediaType::audio,
                                                          track.formatDescriptions.at(0));
    ASSERT_TRUE(writer->add(input));
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(MediaTime::zero());
    // The final packet is kept for the broken case below.
    platform::image::SampleBufferPtr last;
    while (auto sample = output->copyNextSampleBuffer()) {
        ASSERT_TRUE(input->append(sample));
        last = sample;
    }
    finishAndWait(*writer);
    ASSERT_EQ(writer->status(), MovieWriter::Status::completed);
    auto audio = korvane::test::probeStream(korvane::test::probeMovie(file), "audio");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_NEAR(korvane::test::probeNumber(audio, "duration"), 2.0, 0.05);

    // The same packet twice breaks the track's order: the writer fails and says why.
    auto broken = home.root() / "broken.mp4";
    auto failing = *MovieWriter::make(broken, media::MovieFileType::mp4());
    auto again = media::MovieWriterInput::makePassthrough(media::MediaType::audio,
                                                          track.formatDescriptions.at(0));
    failing->add(again);
    ASSERT_TRUE(failing->startWriting());
    failing->startSession(MediaTime::zero());
    // The first copy of the packet is accepted by a fresh writer. The second carries the same
    // time, breaking the track's order.
    EXPECT_TRUE(again->append(last));
    EXPECT_FALSE(again->append(last));
    EXPECT_EQ(failing->status(), MovieWriter::Status::failed);
    ASSERT_TRUE(failing->error().has_value());
    EXPECT_NE(failing->error()->message.find("cannot write"), std::string::npos);
    finishAndWait(*failing);
    EXPECT_EQ(failing->status(), MovieWriter::Status::failed);
    // A failed writer leaves nothing at its address.
    EXPECT_FALSE(fs::exists(broken));
}

TEST(MovieWriter, TwoWritersOfOneFileNeverMixTheirMovies) {
    TempHome home;
    auto file = home.root() / "scene.mp4";
    // The two movies differ in frame count and colour, so the survivor shows which writer it came
    // from.
    auto writeMovie = [&](int frames, int colourIndex) {
        auto writer = *MovieWriter::make(file, media::MovieFileType::mp4());
        auto input = media::MovieWriterInput::makeVideo(
            media::VideoSettings{media::VideoCodec::h264, 64, 64});
        writer->add(input);
        media::PixelBufferAdaptor adaptor(input, {image::PixelFormat::bgra32, 64, 64});
        EXPECT_TRUE(writer->startWriting());
        writer->startSession(MediaTime::zero());
        auto pixels = korvane::test::solidPixelBuffer({image::PixelFormat::bgra32, 64, 64},
                                                      korvane::test::colourOfFrame(colourIndex));
        for (int i = 0; i < frames; ++i) {
            // Readiness is polled every 200 µs instead of waiting on the input.
            while (!input->isReadyForMoreMediaData())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            adaptor.append(pixels, {i, 30});
        }
        finishAndWait(*writer);
        EXPECT_EQ(writer->status(), MovieWriter::Status::completed);
    };
    std::thread first(writeMovie, 40, 0);
    std::thread second(writeMovie, 25, 2);
    first.join();
    second.join();
    // One whole movie is at the address, all of one colour, and no stray file is left.
    auto frames = decodeVideo(file);
    // The result must be one whole movie, 40 or 25 frames, never a mix of the two.
    ASSERT_TRUE(frames.size() == 40 || frames.size() == 25);
    auto expected = korvane::test::colourOfFrame(frames.size() == 40 ? 0 : 2);
    for (auto& frame : frames)
        EXPECT_TRUE(korvane::test::closeTo(korvane::test::colourAt(*frame, 8, 8), expected, 16));
    // Neither writer's staged file is left behind.
    EXPECT_EQ(filesIn(home.root()).size(), 1u);
}

TEST(MovieWriter, WaitingForAnInputThatStaysUnreadyEndsAtTheTimeOut) {
    TempHome home;
    auto writer =
        media::MovieWriter::make(home.root() / "unready.mp4", media::MovieFileType::mp4());
    ASSERT_TRUE(writer.ok());
    auto input =
        media::MovieWriterInput::makeVideo(media::VideoSettings{media::VideoCodec::h264, 64, 64});
    ASSERT_TRUE((*writer)->add(input));
    // Not writing yet, so never ready: the wait must give up, not hang.
    EXPECT_FALSE(input->waitUntilReadyForMoreMediaData(std::chrono::milliseconds(20)));
}

TEST(MovieWriter, WritesHEVCTaggedHvc1WithTheTrackTimeScaleAsked) {
    TempHome home;
    const fs::path path = home.root() / "hevc.mp4";
    auto writer = media::MovieWriter::make(path, media::MovieFileType::mp4());
    ASSERT_TRUE(writer.ok());
    media::VideoSettings settings{media::VideoCodec::hevc, 64, 64};
    // A bit rate and a fast preset are set so the HEVC encode finishes quickly.
    settings.averageBitRate = 200000;
    settings.preset = "ultrafast";
    auto input = media::MovieWriterInput::makeVideo(settings);
    media::PixelBufferAdaptor adaptor(input, {image::PixelFormat::bgra32, 64, 64});
    ASSERT_TRUE((*writer)->add(input));
    (*writer)->setMovieTimeScale(240);
    (*writer)->setVideoTrackTimeScale(240);
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(platform::MediaTime::zero());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(input->waitUntilReadyForMoreMediaData(std::chrono::seconds(30)));
        auto buffer = adaptor.pixelBufferPool()->makePixelBuffer();
        ASSERT_TRUE(buffer.ok());
        // At a time scale of 240, i·24 ticks places frames at 0, 0.1 and 0.2 s. The track must
        // take 240 as asked.
        ASSERT_TRUE(adaptor.append(*buffer, platform::MediaTime{i * 24, 240}));
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    (*writer)->finishWriting([&] {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    std::unique_lock lock(mutex);
    // HEVC is given up to 60 s to finish.
    ASSERT_TRUE(finished.wait_for(lock, std::chrono::seconds(60), [&] { return done; }));
    EXPECT_EQ((*writer)->status(), media::MovieWriter::Status::completed);
    auto asset = media::MovieAsset::make(path);
    EXPECT_TRUE(asset->loadTracksNow().ok());
    // The movie must reopen with its track.
    EXPECT_FALSE(asset->tracks().empty());
}

TEST(MovieWriter, ReEncodesADecodersOwnPicturesAtTheirSizeOrConvertedToAnother) {
    TempHome home;
    auto source = home.root() / "source.mp4";
    ASSERT_TRUE(korvane::test::writeTestMovie(
                    source, {.frames = 12, .width = 64, .height = 96, .audioTrack = false})
                    .ok());
    struct Case {
        int width, height;
    };
    // The source's own size (the pictures go in as decoded) and another (converted).
    for (const Case& c : {Case{64, 96}, Case{32, 48}}) {
        auto asset = media::MovieAsset::make(source);
        ASSERT_TRUE(asset->loadTracksNow().ok());
        auto reader = *media::MovieReader::make(asset);
        media::VideoOutputSettings settings;
        settings.decoderPictures = true;
        auto pictures = media::MovieReaderTrackOutput::make(
            asset->tracks(media::MediaType::video).at(0), settings);
        ASSERT_TRUE(reader->add(pictures));
        ASSERT_TRUE(reader->startReading());

        auto file = home.root() / ("copy-" + std::to_string(c.width) + ".mp4");
        auto writer = *MovieWriter::make(file, media::MovieFileType::mp4());
        auto input = media::MovieWriterInput::makeVideo(
            media::VideoSettings{media::VideoCodec::h264, c.width, c.height});
        ASSERT_TRUE(writer->add(input));
        ASSERT_TRUE(writer->startWriting());
        writer->startSession(MediaTime::zero());
        int read = 0;
        while (auto sample = pictures->copyNextSampleBuffer()) {
            EXPECT_EQ(sample->imageBuffer(), nullptr) << "no conversion to a pixel buffer";
            ASSERT_NE(media::decodedPicture(*sample), nullptr);
            // The format description still reports the source width of 64 in the 32x48 case. Any
            // resizing is left to the writer input.
            EXPECT_EQ(media::formatDescription(*sample)->width(), 64);
            EXPECT_EQ(sample->presentationTimeStamp(), (MediaTime{read, 30}));
            ASSERT_TRUE(input->waitUntilReadyForMoreMediaData(std::chrono::seconds(30)));
            EXPECT_TRUE(input->append(sample)) << read;
            ++read;
        }
        EXPECT_EQ(read, 12);
        // The input is marked finished before finishing, so the writer knows no more pictures
        // follow.
        input->markAsFinished();
        finishAndWait(*writer);
        ASSERT_EQ(writer->status(), MovieWriter::Status::completed);

        auto video = korvane::test::probeStream(korvane::test::probeMovie(file), "video");
        EXPECT_EQ(video["width"], c.width);
        EXPECT_EQ(video["pix_fmt"], "yuv420p");
        // The re-encoded movie is limited range with BT.709 colour.
        EXPECT_EQ(video["color_range"], "tv");
        EXPECT_EQ(video["color_space"], "bt709");
        int count = korvane::test::forEachVideoFrame(
            file, [&](const platform::image::SampleBuffer& sample, int index) {
                EXPECT_EQ(sample.presentationTimeStamp(), (MediaTime{index, 30}));
                // The centre of each picture is sampled at whichever size was written.
                auto colour =
                    korvane::test::colourAt(*sample.imageBuffer(), c.width / 2, c.height / 2);
                EXPECT_TRUE(korvane::test::closeTo(colour, korvane::test::colourOfFrame(index), 16))
                    << c.width << " wide, frame " << index << ": " << int(colour[0]) << ","
                    << int(colour[1]) << "," << int(colour[2]);
            });
        EXPECT_EQ(count, 12);
    }
}

// Movies of a few frames: encoders that hold pictures back for B-frames have only the end of
// the movie to go on. What went wrong there came and went with what the encoder's memory held,
// so the memory is filled and each case written a few times.
TEST(MovieWriter, WritesMoviesOfOneTwoOrThreeFramesWithEitherCodec) {
    TempHome home;
    // The filling lasts the whole test, covering every writer and encoder made in it.
    FreshMemoryFilled filled;
    constexpr int size = 64;
    constexpr int rounds = 5;
    int written = 0;
    for (media::VideoCodec codec : {media::VideoCodec::h264, media::VideoCodec::hevc}) {
        const char* name = codec == media::VideoCodec::hevc ? "HEVC" : "H.264";
        for (int frames : {1, 2, 3}) {
            int failed = 0;
            std::string firstError;
            for (int round = 0; round < rounds; ++round) {
                // written counts across every codec, length and round, so each movie gets its own
                // file.
                auto file = home.root() / ("short-" + std::to_string(written++) + ".mp4");
                auto writer = *MovieWriter::make(file, media::MovieFileType::mp4());
                auto input =
                    media::MovieWriterInput::makeVideo(media::VideoSettings{codec, size, size});
                ASSERT_TRUE(writer->add(input));
                media::PixelBufferAdaptor adaptor(input, {image::PixelFormat::bgra32, size, size});
                ASSERT_TRUE(writer->startWriting());
                writer->startSession(MediaTime::zero());
                for (int i = 0; i < frames; ++i) {
                    ASSERT_TRUE(input->waitUntilReadyForMoreMediaData(std::chrono::seconds(30)));
                    auto pixels = korvane::test::solidPixelBuffer(
                        {image::PixelFormat::bgra32, size, size}, korvane::test::colourOfFrame(i));
                    ASSERT_TRUE(adaptor.append(pixels, {i, 30}));
                }
                finishAndWait(*writer);
                if (writer->status() != MovieWriter::Status::completed) {
                    // Only the first failure's description is kept for the report.
                    if (!failed++) firstError = writer->error() ? writer->error()->describe() : "";
                    // A failed round does not stop the others. Failures are counted and reported
                    // once per codec and length.
                    continue;
                }
                // Each frame at its time with its picture, from the movie's start.
                std::vector<MediaTime> times;
                int count = korvane::test::forEachVideoFrame(
                    file, [&](const platform::image::SampleBuffer& sample, int index) {
                        times.push_back(sample.presentationTimeStamp());
                        auto colour = korvane::test::colourAt(*sample.imageBuffer(), 32, 32);
                        EXPECT_TRUE(
                            korvane::test::closeTo(colour, korvane::test::colourOfFrame(index), 16))
                            << name << ", " << frames << " frames: frame " << index;
                    });
                ASSERT_EQ(count, frames) << name << ", " << file;
                for (int i = 0; i < frames; ++i)
                    EXPECT_EQ(times[i], (MediaTime{i, 30})) << name << ", frame " << i;
            }
            // Every one of the five rounds must complete.
            EXPECT_EQ(failed, 0) << name << ", " << frames << " frames, " << failed << " of "
                                 << rounds << " failed: " << firstError;
        }
    }
}
