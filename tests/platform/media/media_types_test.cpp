// ctest-label: video
#include <gtest/gtest.h>

#include "platform/media/media_types.h"
#include "platform/media/pixel_buffer_pool.h"
#include "tests/support/media_fixtures.h"

namespace image = platform::image;
namespace media = platform::media;
using platform::MediaTime;

TEST(MediaTime, ComparesAndSubtractsAcrossTimescales) {
    // 20/600 and 1/30 are the same instant stored at different scales, so they compare equal, and
    // 19/600 is earlier.
    EXPECT_EQ((MediaTime{20, 600}), (MediaTime{1, 30}));
    EXPECT_LT((MediaTime{19, 600}), (MediaTime{1, 30}));
    // An invalid time sorts below zero.
    EXPECT_LT(MediaTime::invalid(), MediaTime::zero());
    // 1/30 is 20/600, and 20/600 − 10/600 = 10/600.
    EXPECT_EQ((MediaTime{1, 30}) - (MediaTime{10, 600}), (MediaTime{10, 600}));
    EXPECT_EQ(((MediaTime{1, 30}) + (MediaTime{1, 30})).seconds(), 2.0 / 30);
    // An invalid operand makes the result invalid.
    EXPECT_FALSE((MediaTime::invalid() - MediaTime::zero()).isValid());
}

TEST(MediaTime, ConvertsToTheNearestTick) {
    // 299/30 s is 9.9666… s, and ·600 lands just under 5980 in floating point. Rounding to the
    // nearest tick gives 5980, where truncation would give 5979.
    EXPECT_EQ(MediaTime::fromSeconds(299.0 / 30, 600).value, 5980);
    // 1000/3 = 333.33 rounds down, 2000/3 = 666.67 rounds up, and −666.67 rounds to −667, where
    // truncation toward zero would give −666.
    EXPECT_EQ((MediaTime{1, 3}).convertScale(1000).value, 333);
    EXPECT_EQ((MediaTime{2, 3}).convertScale(1000).value, 667);
    EXPECT_EQ((MediaTime{-2, 3}).convertScale(1000).value, -667);
}

TEST(MovieFileType, KnowsTheExtensionsOfItsTypes) {
    EXPECT_EQ(media::MovieFileType::mp4().preferredFilenameExtension(), "mp4");
    EXPECT_EQ(media::MovieFileType::quickTimeMovie().preferredFilenameExtension(), "mov");
    // An unrecognised type identifier has no extension.
    EXPECT_EQ(media::MovieFileType("public.unknown").preferredFilenameExtension(), std::nullopt);
}

TEST(PixelBufferPool, ReusesBuffersThatCameBack) {
    auto pool = *media::PixelBufferPool::make({image::PixelFormat::bgra32, 720, 1280});
    // a and b are destroyed at the end of each round, returning their buffers. Ten rounds of two
    // requests should therefore allocate only two.
    for (int i = 0; i < 10; ++i) {
        auto a = *pool->makePixelBuffer();
        auto b = *pool->makePixelBuffer();
        // Rows are padded to multiples of 64 bytes and hold at least 720·4 = 2880 bytes.
        EXPECT_EQ(a->bytesPerRow() % 64, 0u);
        EXPECT_GE(a->bytesPerRow(), 720u * 4);
    }
    EXPECT_EQ(pool->allocatedCount(), 2u);
    // A zero width is refused when the pool is made.
    EXPECT_FALSE(media::PixelBufferPool::make({image::PixelFormat::bgra32, 0, 10}).ok());
}

TEST(DrawImage, ConvertsFlipsAndScales) {
    // A 2x2 RGBA image whose top row is red and bottom row blue, stored bottom-up.
    const uint8_t bottomUp[] = {0,   0, 255, 255, 0,   0, 255, 255,  // stored first: the bottom row
                                255, 0, 0,   255, 255, 0, 0,   255};  // then the top row
    // Rows are 8 bytes apart (2 pixels of 4 bytes). With the final flag set, the first stored row
    // is the bottom one.
    const image::PixelView view{bottomUp, 2, 2, 8, image::PixelFormat::rgba32, true};

    auto same = image::PixelBuffer::create(2, 2, image::PixelFormat::bgra32);
    ASSERT_TRUE(media::drawImage(view, *same).ok());
    // Pixel (0,0) is top left, so it is red although red was stored second. The RGBA to BGRA
    // conversion keeps the colour.
    EXPECT_EQ(korvane::test::colourAt(*same, 0, 0), (korvane::test::Rgb{255, 0, 0}));
    EXPECT_EQ(korvane::test::colourAt(*same, 1, 1), (korvane::test::Rgb{0, 0, 255}));

    auto larger = image::PixelBuffer::create(8, 8, image::PixelFormat::argb32);
    ASSERT_TRUE(media::drawImage(view, *larger).ok());
    // Scaled from 2x2 to 8x8, row 0 lies in the red half and row 7 in the blue half. closeTo
    // allows for interpolation.
    EXPECT_TRUE(korvane::test::closeTo(korvane::test::colourAt(*larger, 4, 0), {255, 0, 0}));
    EXPECT_TRUE(korvane::test::closeTo(korvane::test::colourAt(*larger, 4, 7), {0, 0, 255}));

    // An empty view is refused.
    EXPECT_FALSE(media::drawImage(image::PixelView{}, *same).ok());
    auto grey = image::PixelBuffer::create(2, 2, image::PixelFormat::oneComponent8);
    EXPECT_FALSE(media::drawImage(view, *grey).ok()) << "only 32-bit colour targets";
}
