// ctest-label: video
#include <gtest/gtest.h>

#include "app/dance/record_settings.h"
#include "tests/support/temp_home.h"

namespace image = platform::image;
namespace media = platform::media;
using korvane::RecordSettings;
using korvane::test::TempHome;

TEST(RecordSettings, PresetsWriteSceneAndVideoIntoTheRecordsFolder) {
    TempHome home;
    auto caches = home.root() / "Caches";
    EXPECT_FALSE(std::filesystem::exists(caches / "records"));
    EXPECT_EQ(*RecordSettings::scene().outputURL(), caches / "records" / "scene.mp4");
    EXPECT_TRUE(std::filesystem::is_directory(caches / "records"));
    EXPECT_EQ(*RecordSettings::video().outputURL(), caches / "records" / "video.mp4");
}

TEST(RecordSettings, PresetsShareTheMovieSettings) {
    // Both presets are checked against one table of values: 720 x 1280 frames, H.264, time scale
    // 600, BGRA pixel buffers, and AAC stereo sound at 44100 Hz and 192000 bit/s.
    for (const RecordSettings* preset : {&RecordSettings::scene(), &RecordSettings::video()}) {
        EXPECT_EQ(preset->movieTimeScale, 600);
        EXPECT_EQ(preset->aVFileType, media::MovieFileType::mp4());
        EXPECT_EQ(preset->frameSize, (platform::Size{720, 1280}));
        ASSERT_TRUE(preset->avOutputParams.has_value());
        EXPECT_EQ(preset->avOutputParams->codec, media::VideoCodec::h264);
        EXPECT_EQ(preset->avOutputParams->width, 720);
        EXPECT_EQ(preset->avOutputParams->height, 1280);
        EXPECT_TRUE(preset->expectsMediaDataInRealTime);
        EXPECT_TRUE(preset->enableAudio);
        EXPECT_EQ(preset->pixelBufferAttributes(),
                  (media::PixelBufferAttributes{image::PixelFormat::bgra32, 720, 1280}));
        EXPECT_EQ(preset->audioParams(),
                  (media::AudioSettings{media::AudioFormat::aac, 2, 44100.0, 192000}));
    }
    EXPECT_EQ(RecordSettings::scene().videoFilename, "scene");
    EXPECT_EQ(RecordSettings::video().videoFilename, "video");
    // scene() returns the same object on every call, so the preset is shared rather than built
    // anew.
    EXPECT_EQ(&RecordSettings::scene(), &RecordSettings::scene());
}

// A file type the settings do not know gets the extension "None" instead of a failure.
TEST(RecordSettings, NamesAFileOfAnUnknownTypeNone) {
    TempHome home;
    RecordSettings odd(std::make_shared<korvane::CachesURLGenerator>(), 1000,
                       media::MovieFileType("public.odd"), "odd", {64, 64}, std::nullopt, false,
                       false);
    EXPECT_EQ(*odd.outputURL(), home.root() / "Caches" / "records" / "odd.None");
    // The sound settings do not depend on what the settings were made with.
    EXPECT_EQ(odd.audioParams(), RecordSettings::scene().audioParams());
    // A filename that climbs out of the records folder with ".." makes outputURL return a failure
    // instead of a path.
    RecordSettings unsafe(std::make_shared<korvane::CachesURLGenerator>(), 600,
                          media::MovieFileType::mp4(), "../x", {64, 64}, std::nullopt, false,
                          false);
    EXPECT_FALSE(unsafe.outputURL().ok());
}

// The merge encodes the recording again: the recording is written fast and finer than the
// final movie, which keeps the quality it always had.
TEST(RecordSettings, TheRecordingIsFastAndFinerThanTheFinalMovie) {
    // The recording uses the "ultrafast" preset and a lower quality number than the final movie's
    // 23. The final movie uses "veryfast" and sets no average bit rate.
    const auto& scene = *RecordSettings::scene().avOutputParams;
    const auto& video = *RecordSettings::video().avOutputParams;
    EXPECT_EQ(scene.preset, "ultrafast");
    EXPECT_LT(scene.quality, video.quality);
    EXPECT_EQ(video.preset, "veryfast");
    EXPECT_EQ(video.quality, 23);
    EXPECT_FALSE(video.averageBitRate.has_value());
}
