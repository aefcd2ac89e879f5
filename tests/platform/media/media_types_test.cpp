// ctest-label: video
#include <gtest/gtest.h>

#include "platform/media/media_types.h"
#include "platform/media/pixel_buffer.h"
#include "tests/support/media_fixtures.h"

namespace media = platform::media;
using media::MediaTime;

TEST(MediaTime, ComparesAndSubtractsAcrossTimescales) {
    EXPECT_EQ((MediaTime{20, 600}), (MediaTime{1, 30}));
    EXPECT_LT((MediaTime{19, 600}), (MediaTime{1, 30}));
    EXPECT_LT(MediaTime::invalid(), MediaTime::zero());
    EXPECT_EQ((MediaTime{1, 30}) - (MediaTime{10, 600}), (MediaTime{10, 600}));
    EXPECT_EQ(((MediaTime{1, 30}) + (MediaTime{1, 30})).seconds(), 2.0 / 30);
    EXPECT_FALSE((MediaTime::invalid() - MediaTime::zero()).isValid());
}

TEST(MediaTime, ConvertsToTheNearestTick) {
    EXPECT_EQ(MediaTime::fromSeconds(299.0 / 30, 600).value, 5980);
    EXPECT_EQ((MediaTime{1, 3}).convertScale(1000).value, 333);
    EXPECT_EQ((MediaTime{2, 3}).convertScale(1000).value, 667);
    EXPECT_EQ((MediaTime{-2, 3}).convertScale(1000).value, -667);
}

TEST(MovieFileType, KnowsTheExtensionsOfItsTypes) {
    EXPECT_EQ(media::MovieFileType::mp4().preferredFilenameExtension(), "mp4");
    EXPECT_EQ(media::MovieFileType::quickTimeMovie().preferredFilenameExtension(), "mov");
    EXPECT_EQ(media::MovieFileType("public.unknown").preferredFilenameExtension(), std::nullopt);
}

TEST(PixelBufferPool, ReusesBuffersThatCameBack) {
    auto pool = *media::PixelBufferPool::make({media::PixelFormat::bgra, 720, 1280});
    for (int i = 0; i < 10; ++i) {
        auto a = *pool->makePixelBuffer();
        auto b = *pool->makePixelBuffer();
        EXPECT_EQ(a->bytesPerRow() % 64, 0u);
        EXPECT_GE(a->bytesPerRow(), 720u * 4);
    }
    EXPECT_EQ(pool->allocatedCount(), 2u);
    EXPECT_FALSE(media::PixelBufferPool::make({media::PixelFormat::bgra, 0, 10}).ok());
}

TEST(DrawImage, ConvertsFlipsAndScales) {
    // A 2x2 RGBA image whose top row is red and bottom row blue, stored bottom-up.
    const uint8_t bottomUp[] = {0,   0, 255, 255, 0,   0, 255, 255,  // stored first: the bottom row
                                255, 0, 0,   255, 255, 0, 0,   255};  // then the top row
    media::ImageFrame image{bottomUp, 2, 2, 8, media::PixelFormat::rgba, true};

    media::PixelBuffer same({media::PixelFormat::bgra, 2, 2});
    ASSERT_TRUE(media::drawImage(image, same).ok());
    EXPECT_EQ(korvane::test::colourAt(same, 0, 0), (korvane::test::Rgb{255, 0, 0}));
    EXPECT_EQ(korvane::test::colourAt(same, 1, 1), (korvane::test::Rgb{0, 0, 255}));

    media::PixelBuffer larger({media::PixelFormat::argb, 8, 8});
    ASSERT_TRUE(media::drawImage(image, larger).ok());
    EXPECT_TRUE(korvane::test::closeTo(korvane::test::colourAt(larger, 4, 0), {255, 0, 0}));
    EXPECT_TRUE(korvane::test::closeTo(korvane::test::colourAt(larger, 4, 7), {0, 0, 255}));

    EXPECT_FALSE(media::drawImage(media::ImageFrame{}, same).ok());
}
