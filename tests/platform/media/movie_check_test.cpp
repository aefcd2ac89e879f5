// ctest-label: video
#include "platform/media/movie_check.h"

#include <gtest/gtest.h>

#include "tests/support/media_fixtures.h"
#include "tests/support/temp_home.h"

namespace media = platform::media;
using korvane::test::TempHome;

TEST(MovieCheck, CountingPacketsAloneSeesWhatDecodingSeesOfTheFilesLength) {
    TempHome home;
    const auto whole = home.root() / "whole.mp4";
    const auto cut = home.root() / "cut.mp4";
    ASSERT_TRUE(korvane::test::writeTestMovie(
                    whole, {.frames = 45, .width = 64, .height = 96, .toneSeconds = 1.5})
                    .ok());
    ASSERT_TRUE(korvane::test::writeTestMovie(
                    cut, {.frames = 45, .width = 64, .height = 96, .toneSeconds = 1.5})
                    .ok());
    // Only the second copy is spoiled by cutShort, so both files start from identical content.
    ASSERT_TRUE(korvane::test::cutShort(cut, 0.5).ok());

    // Decoding every frame and only reading packets must agree on the packet count, width and end
    // time of the whole file. Both must also reject the cut one.
    for (auto depth : {media::CheckDepth::decoded, media::CheckDepth::demuxed}) {
        const char* name = depth == media::CheckDepth::decoded ? "decoded" : "demuxed";
        auto checked = media::checkMovie(whole, depth);
        ASSERT_TRUE(checked.ok()) << name;
        const auto* picture = checked->firstTrack(media::MediaType::video);
        const auto* sound = checked->firstTrack(media::MediaType::audio);
        ASSERT_TRUE(picture && sound) << name;
        EXPECT_EQ(picture->packets, 45) << name;
        EXPECT_EQ(picture->width, 64) << name;
        // 45 frames at 30 a second end at 1.5 s, to within a millisecond. The sound's end is
        // allowed 50 ms.
        EXPECT_NEAR(picture->endSeconds, 1.5, 1e-3) << name;
        EXPECT_NEAR(sound->endSeconds, 1.5, 0.05) << name;

        auto shortened = media::checkMovie(cut, depth);
        ASSERT_FALSE(shortened.ok()) << name << ": a file cut short fails either way";
    }
}
