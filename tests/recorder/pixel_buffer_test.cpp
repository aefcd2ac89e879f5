// ctest-label: recorder
// The exported pixel-buffer operations, used as a host uses them (through the shared
// library): deep copies with differing row lengths, the 4:2:0 → ARGB conversion on a small
// fixture with known values and its turning direction, and transformed images.
#include "qv7/pixel_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace qv7 {
namespace {

using Pixel = std::array<uint8_t, 4>;

Pixel pixelAt(const PixelBuffer& buffer, int x, int y) {
    const uint8_t* p = buffer.baseAddress() + buffer.bytesPerRow() * y + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

void setPixel(const PixelBuffer& buffer, int x, int y, Pixel value) {
    std::memcpy(buffer.baseAddress() + buffer.bytesPerRow() * y + x * 4, value.data(), 4);
}

TEST(PixelBufferTest, CopyHandlesRowLengthsThatDifferEitherWay) {
    const int width = 5, height = 3;
    // The copy's rows are 32 bytes long; the sources' are longer or exactly the pixels.
    for (size_t sourceRow : {size_t{48}, size_t{20}}) {
        std::vector<uint8_t> block(sourceRow * height + 64, 0xEE);  // guard bytes after the rows
        auto source =
            PixelBuffer::wrap(width, height, PixelFormat::bgra32, sourceRow, block.data(), nullptr);
        ASSERT_TRUE(source);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                setPixel(source, x, y, {uint8_t(x), uint8_t(y), uint8_t(x * y), 255});
        auto copy = source.copy();
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.bytesPerRow(), source.bytesPerRow());
        EXPECT_EQ(copy.width(), width);
        EXPECT_EQ(copy.height(), height);
        EXPECT_EQ(copy.format(), PixelFormat::bgra32);
        EXPECT_NE(copy.baseAddress(), source.baseAddress());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(pixelAt(copy, x, y),
                          (Pixel{uint8_t(x), uint8_t(y), uint8_t(x * y), 255}));
        setPixel(source, 0, 0, {9, 9, 9, 9});
        EXPECT_EQ(pixelAt(copy, 0, 0), (Pixel{0, 0, 0, 255}));
        EXPECT_EQ(block.back(), 0xEE);
    }
}

TEST(PixelBufferTest, CopyOfABiPlanarBufferCopiesBothPlanes) {
    auto source = PixelBuffer::create(6, 4, PixelFormat::yCbCr420BiPlanar);
    ASSERT_EQ(source.planeCount(), 2u);
    std::memset(source.baseAddress(0), 100, source.bytesPerRow(0) * 4);
    std::memset(source.baseAddress(1), 50, source.bytesPerRow(1) * 2);
    auto copy = source.copy();
    ASSERT_EQ(copy.planeCount(), 2u);
    EXPECT_EQ(copy.planeWidth(1), 3);
    EXPECT_EQ(copy.planeHeight(1), 2);
    EXPECT_NE(copy.baseAddress(1), source.baseAddress(1));
    EXPECT_EQ(copy.baseAddress(0)[5], 100);
    EXPECT_EQ(copy.baseAddress(1)[copy.bytesPerRow(1) + 5], 50);
    EXPECT_FALSE(PixelBuffer().copy());
}

// A landscape 4 × 2 NV12 picture:
//   luma  row 0: 235  16 16 81      chroma (one row, two pairs): (128, 128) (90, 240)
//         row 1: 250  16 16 126
TEST(PixelBufferTest, ConvertsNV12ToUprightARGBWithKnownValues) {
    auto source = PixelBuffer::create(4, 2, PixelFormat::yCbCr420BiPlanar);
    const uint8_t luma[2][4] = {{235, 16, 16, 81}, {250, 16, 16, 126}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(source.baseAddress(0) + source.bytesPerRow(0) * y, luma[y], 4);
    const uint8_t chroma[4] = {128, 128, 90, 240};
    std::memcpy(source.baseAddress(1), chroma, 4);

    auto destination = PixelBuffer::create(2, 4, PixelFormat::argb32);
    ASSERT_TRUE(PixelBuffer::convert(source, destination));
    // A quarter turn clockwise: source (x, y) lands at (1 − y, x).
    // Luma 235 is white in video range, but the range's full scale is 265, so it reads 224.
    EXPECT_EQ(pixelAt(destination, 1, 0), (Pixel{255, 224, 224, 224}));  // source (0, 0)
    EXPECT_EQ(pixelAt(destination, 0, 0), (Pixel{255, 224, 224, 224}));  // (0, 1): 250 → 235
    EXPECT_EQ(pixelAt(destination, 1, 1), (Pixel{255, 0, 0, 0}));        // (1, 0): black
    EXPECT_EQ(pixelAt(destination, 1, 3), (Pixel{255, 245, 0, 0}));      // (3, 0): red
    EXPECT_EQ(pixelAt(destination, 0, 3), (Pixel{255, 255, 36, 36}));    // (3, 1): light red
}

TEST(PixelBufferTest, ConvertRefusesBuffersThatDoNotFit) {
    auto source = PixelBuffer::create(4, 2, PixelFormat::yCbCr420BiPlanar);
    EXPECT_FALSE(PixelBuffer::convert(source, PixelBuffer::create(4, 2, PixelFormat::argb32)));
    EXPECT_FALSE(PixelBuffer::convert(source, PixelBuffer::create(2, 4, PixelFormat::bgra32)));
    EXPECT_FALSE(PixelBuffer::convert(PixelBuffer::create(4, 2, PixelFormat::bgra32),
                                      PixelBuffer::create(2, 4, PixelFormat::argb32)));
    EXPECT_FALSE(PixelBuffer::convert(PixelBuffer(), PixelBuffer()));
}

TEST(PixelBufferTest, TransformedImageScalesAndTurnsCounterClockwise) {
    auto source = PixelBuffer::create(4, 2, PixelFormat::bgra32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) setPixel(source, x, y, {0, 0, 0, 255});
    setPixel(source, 3, 0, {0, 0, 255, 255});  // top right, red

    auto same = source.transformedImage(4, 0, 0);
    ASSERT_TRUE(same);
    EXPECT_EQ(same.width(), 4);
    EXPECT_EQ(same.height(), 2);
    EXPECT_EQ(pixelAt(same, 3, 0), (Pixel{0, 0, 255, 255}));

    auto turned = source.transformedImage(4, 0, std::numbers::pi / 2);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned.width(), 2);
    EXPECT_EQ(turned.height(), 4);
    EXPECT_EQ(pixelAt(turned, 0, 0), (Pixel{0, 0, 255, 255}));  // top right → top left

    auto doubled = source.transformedImage(8, 0, 0);
    EXPECT_EQ(doubled.width(), 8);
    EXPECT_EQ(doubled.height(), 4);
    EXPECT_FALSE(PixelBuffer::create(4, 4, PixelFormat::oneComponent8).transformedImage(4, 0, 0));
}

// Half floats of normal positive numbers, written and read by hand: a host has no half type.
uint16_t halfBits(float value) {
    int exponent = 0;
    const float mantissa = std::frexp(value, &exponent);  // value = mantissa · 2^exponent
    const auto fraction = static_cast<uint16_t>(std::lround((mantissa * 2 - 1) * 1024));
    return static_cast<uint16_t>(((exponent - 1 + 15) << 10) + fraction);
}
float halfValue(uint16_t bits) {
    const int exponent = (bits >> 10) & 0x1f;
    return std::ldexp(1.0f + static_cast<float>(bits & 0x3ff) / 1024, exponent - 15);
}

TEST(PixelBufferTest, TransformedDepthMapsAreInterpolatedAsNumbers) {
    // An 8 × 4 map rising by a quarter metre per column, scaled to twice its size. Where its
    // four taps are in the picture, bicubic interpolation follows the ramp to within a
    // twentieth of a step (its sharper cubic overshoots a little); half floats add their own
    // rounding. Read byte by byte, the values would be nowhere near.
    struct Row {
        PixelFormat format;
        size_t bytes;
        double tolerance;
    };
    for (const Row& row :
         {Row{PixelFormat::depthFloat32, 4, 0.015}, Row{PixelFormat::depthFloat16, 2, 0.017}}) {
        SCOPED_TRACE(static_cast<int>(row.format));
        auto map = PixelBuffer::create(8, 4, row.format);
        ASSERT_TRUE(map);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                uint8_t* at = map.baseAddress() + map.bytesPerRow() * y + row.bytes * x;
                const float metres = 1.0f + 0.25f * static_cast<float>(x);
                if (row.bytes == 4) {
                    std::memcpy(at, &metres, 4);
                } else {
                    const uint16_t bits = halfBits(metres);
                    std::memcpy(at, &bits, 2);
                }
            }
        }
        const auto depthAt = [&](const PixelBuffer& b, int x, int y) {
            const uint8_t* at = b.baseAddress() + b.bytesPerRow() * y + row.bytes * x;
            if (row.bytes == 4) {
                float value;
                std::memcpy(&value, at, 4);
                return static_cast<double>(value);
            }
            uint16_t bits;
            std::memcpy(&bits, at, 2);
            return static_cast<double>(halfValue(bits));
        };

        auto doubled = map.transformedImage(16, 0, 0);
        ASSERT_TRUE(doubled);
        EXPECT_EQ(doubled.format(), row.format);
        ASSERT_EQ(doubled.width(), 16);
        ASSERT_EQ(doubled.height(), 8);
        for (int y = 3; y <= 4; ++y) {
            for (int x = 4; x <= 10; ++x) {
                const double sourceX = (x + 0.5) / 2 - 0.5;
                EXPECT_NEAR(depthAt(doubled, x, y), 1.0 + 0.25 * sourceX, row.tolerance)
                    << x << "," << y;
            }
        }

        // A quarter turn at the same scale moves values, it does not change them.
        auto turned = map.transformedImage(8, 0, std::numbers::pi / 2);
        ASSERT_TRUE(turned);
        ASSERT_EQ(turned.width(), 4);
        ASSERT_EQ(turned.height(), 8);
        // Counter-clockwise: the right column becomes the top row.
        EXPECT_NEAR(depthAt(turned, 1, 0), 2.75, row.tolerance);
        EXPECT_NEAR(depthAt(turned, 2, 7), 1.0, row.tolerance);
    }
}

}  // namespace
}  // namespace qv7
