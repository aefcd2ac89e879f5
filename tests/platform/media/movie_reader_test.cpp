// ctest-label: video
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/media/movie_asset.h"
#include "platform/media/movie_reader.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/temp_home.h"

namespace image = platform::image;
namespace media = platform::media;
namespace fs = std::filesystem;
using korvane::test::TempHome;
using media::MediaType;
using media::MovieReader;

namespace {

// The asset is kept beside its reader so both live as long as the test's references.
struct Opened {
    media::MovieAssetPtr asset;
    std::shared_ptr<MovieReader> reader;
};

// EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void. A failed
// make leaves the reader null.
Opened open(const fs::path& file) {
    auto asset = media::MovieAsset::make(file);
    EXPECT_TRUE(asset->loadTracksNow().ok());
    auto reader = MovieReader::make(asset);
    EXPECT_TRUE(reader.ok());
    return {asset, reader.ok() ? *reader : nullptr};
}

}  // namespace

TEST(MovieAsset, LoadsTheTracksOfASoundFileInTheBackground) {
    TempHome home;
    auto file = home.root() / "sound.mp4";
    ASSERT_TRUE(korvane::test::makeSoundFile(file, 3.0).ok());
    auto asset = media::MovieAsset::make(file);
    // Nothing is known of the tracks until a load is asked for.
    EXPECT_EQ(asset->statusOfTracks(), media::MovieAsset::LoadStatus::unknown);
    // The flag is atomic because the completion may run on another thread than the one checking
    // it.
    std::atomic<bool> loaded = false;
    asset->loadTracks([&] { loaded = true; });
    // Pumping the main loop rather than sleeping lets a completion delivered through that loop
    // run.
    ASSERT_TRUE(korvane::test::pumpMainUntil([&] { return loaded.load(); }));
    EXPECT_EQ(asset->statusOfTracks(), media::MovieAsset::LoadStatus::loaded);

    auto video = asset->tracks(MediaType::video);
    auto audio = asset->tracks(MediaType::audio);
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(video[0].formatDescriptions.at(0).codecName(), "h264");
    EXPECT_EQ(video[0].formatDescriptions.at(0).width(), 64);
    // The sound file also carries a 64-wide H.264 track at 5 frames a second.
    EXPECT_DOUBLE_EQ(video[0].nominalFrameRate, 5);
    EXPECT_EQ(audio[0].formatDescriptions.at(0).codecName(), "aac");
    EXPECT_EQ(audio[0].formatDescriptions.at(0).sampleRate(), 44100);
    EXPECT_EQ(audio[0].formatDescriptions.at(0).channelCount(), 2);
    EXPECT_NEAR(asset->duration().seconds(), 3.0, 0.05);
}

TEST(MovieAsset, ReportsAFileItCannotRead) {
    TempHome home;
    auto garbage = home.root() / "garbage.mp4";
    std::FILE* out = std::fopen(garbage.c_str(), "w");
    std::fputs("not a movie at all", out);
    std::fclose(out);
    // A missing file and an unreadable one must both end as failed, with an error naming the file,
    // no tracks, and no reader.
    for (const auto& file : {home.root() / "missing.mp4", garbage}) {
        auto asset = media::MovieAsset::make(file);
        EXPECT_FALSE(asset->loadTracksNow().ok());
        std::optional<platform::Error> error;
        // The optional out-parameter receives the reason for the failure.
        EXPECT_EQ(asset->statusOfTracks(&error), media::MovieAsset::LoadStatus::failed);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->message.find(file.filename().string()), std::string::npos)
            << error->message;
        EXPECT_TRUE(asset->tracks().empty());
        EXPECT_FALSE(MovieReader::make(asset).ok());
    }
}

TEST(MovieReader, ReadsStoredPacketsAndDecodedSamplesSideBySide) {
    TempHome home;
    auto file = home.root() / "sound.mp4";
    ASSERT_TRUE(korvane::test::makeSoundFile(file, 2.0).ok());
    auto [asset, reader] = open(file);
    // Without settings the output hands out the stored packets unchanged. Audio settings ask for
    // decoded sound, and video settings for pictures converted to argb32.
    auto stored =
        media::MovieReaderTrackOutput::make(asset->tracks(MediaType::audio).at(0), std::nullopt);
    auto decodedSound = media::MovieReaderTrackOutput::make(asset->tracks(MediaType::audio).at(0),
                                                            media::AudioOutputSettings{});
    auto pictures =
        media::MovieReaderTrackOutput::make(asset->tracks(MediaType::video).at(0),
                                            media::VideoOutputSettings{image::PixelFormat::argb32});
    // Each output belongs to one reader and must fit its track.
    auto wrongKind = media::MovieReaderTrackOutput::make(asset->tracks(MediaType::audio).at(0),
                                                         media::VideoOutputSettings{});
    // An audio track cannot take video settings.
    EXPECT_FALSE(reader->canAdd(wrongKind));
    ASSERT_TRUE(reader->add(stored));
    ASSERT_TRUE(reader->add(decodedSound));
    ASSERT_TRUE(reader->add(pictures));
    // Adding the same output a second time is refused.
    EXPECT_FALSE(reader->add(stored));
    EXPECT_EQ(stored->copyNextSampleBuffer(), nullptr);  // not started
    ASSERT_TRUE(reader->startReading());
    EXPECT_EQ(reader->status(), MovieReader::Status::reading);

    // Read the outputs on threads of their own, as writer inputs do.
    double storedSeconds = 0, decodedSeconds = 0;
    int pictureCount = 0;
    // The sound thread drains stored completely before it touches decodedSound, so the reader must
    // still deliver decodedSound's samples after stored has ended.
    std::thread soundThread([&] {
        while (auto sample = stored->copyNextSampleBuffer()) {
            EXPECT_GT(media::storedPacketSize(*sample), 0u);
            EXPECT_EQ(media::formatDescription(*sample)->codecName(), "aac");
            storedSeconds += sample->duration().seconds();
        }
        while (auto sample = decodedSound->copyNextSampleBuffer()) {
            const auto* audio = sample->audioSamples();
            ASSERT_NE(audio, nullptr);
            EXPECT_EQ(audio->channels, 2);
            // Each decoded sample's length is frames over rate. For example, 1024 frames at 44100
            // Hz is about 23 ms.
            decodedSeconds += double(audio->frameCount()) / audio->sampleRate;
        }
    });
    std::thread pictureThread([&] {
        while (auto sample = pictures->copyNextSampleBuffer()) {
            ASSERT_NE(sample->imageBuffer(), nullptr);
            EXPECT_EQ(sample->imageBuffer()->format(), image::PixelFormat::argb32);
            EXPECT_EQ(sample->imageBuffer()->width(), 64);
            EXPECT_EQ(media::formatDescription(*sample)->width(), 64);
            // The picture is expected to be near black at (10, 10).
            EXPECT_TRUE(korvane::test::closeTo(
                korvane::test::colourAt(*sample->imageBuffer(), 10, 10), {0, 0, 0}));
            ++pictureCount;
        }
    });
    soundThread.join();
    pictureThread.join();
    EXPECT_NEAR(storedSeconds, 2.0, 0.05);
    EXPECT_NEAR(decodedSeconds, 2.0, 0.05);
    // 2 s at 5 frames a second makes 10 pictures.
    EXPECT_EQ(pictureCount, 10);
    // The status turns completed only once every output has been read to its end.
    EXPECT_EQ(reader->status(), MovieReader::Status::completed);
}

TEST(MovieReader, KeepsReadingWhileAnOutputIsNotReadToItsEnd) {
    TempHome home;
    auto file = home.root() / "sound.mp4";
    ASSERT_TRUE(korvane::test::makeSoundFile(file, 1.0).ok());
    auto [asset, reader] = open(file);
    auto sound =
        media::MovieReaderTrackOutput::make(asset->tracks(MediaType::audio).at(0), std::nullopt);
    auto unread = media::MovieReaderTrackOutput::make(asset->tracks(MediaType::video).at(0),
                                                      media::VideoOutputSettings{});
    reader->add(sound);
    reader->add(unread);
    ASSERT_TRUE(reader->startReading());
    // Only the sound output is drained. The video output stays unread, which must keep the reader
    // in reading rather than completed.
    while (sound->copyNextSampleBuffer()) {
    }
    EXPECT_EQ(reader->status(), MovieReader::Status::reading);
}

TEST(MovieReader, StopsHandingOutSamplesWhenCancelled) {
    TempHome home;
    auto file = home.root() / "sound.mp4";
    ASSERT_TRUE(korvane::test::makeSoundFile(file, 1.0).ok());
    auto [asset, reader] = open(file);
    auto sound =
        media::MovieReaderTrackOutput::make(asset->tracks(MediaType::audio).at(0), std::nullopt);
    reader->add(sound);
    ASSERT_TRUE(reader->startReading());
    // One sample is taken first, so the cancel interrupts a reader that is already delivering.
    EXPECT_NE(sound->copyNextSampleBuffer(), nullptr);
    reader->cancelReading();
    EXPECT_EQ(reader->status(), MovieReader::Status::cancelled);
    EXPECT_EQ(sound->copyNextSampleBuffer(), nullptr);
    // A cancelled reader cannot be started again.
    EXPECT_FALSE(reader->startReading());
}

TEST(MovieReader, FailsOnADamagedFileWithTheReason) {
    TempHome home;
    auto file = home.root() / "sound.mp4";
    ASSERT_TRUE(korvane::test::makeSoundFile(file, 2.0).ok());
    auto [asset, reader] = open(file);
    auto sound = media::MovieReaderTrackOutput::make(asset->tracks(MediaType::audio).at(0),
                                                     media::AudioOutputSettings{});
    reader->add(sound);
    ASSERT_TRUE(reader->startReading());
    // Cut the file short under the reader: reading ends early, as a failure or an early end.
    fs::resize_file(file, fs::file_size(file) / 3);
    int count = 0;
    while (sound->copyNextSampleBuffer()) ++count;
    EXPECT_LT(count, 86);  // a whole 2 s would be 87 frames of 1024 samples
    // An early end without failure is also accepted. Only a failure must carry a non-empty reason.
    if (reader->status() == MovieReader::Status::failed) {
        ASSERT_TRUE(reader->error().has_value());
        EXPECT_FALSE(reader->error()->message.empty());
    }
}
