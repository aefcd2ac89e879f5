// ctest-label: video
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "platform/media/detail/rgb_to_yuv.h"

namespace {

using platform::media::detail::convertRgbToYuv420;
using platform::media::detail::RgbOrder;

// Holds the unrounded reference values, so the test can measure how far each stored code is from
// them.
struct Yuv {
    double y, u, v;
};

// BT.709 from full-range RGB into the limited range, in doubles.
Yuv reference(double r, double g, double b) {
    // The luma is scaled from 0..255 into 16..235 (219 steps) and the colour differences into
    // 16..240 around 128 (224 steps). 1.8556 = 2(1−0.0722) and 1.5748 = 2(1−0.2126) bring b−luma
    // and r−luma into ±0.5. Example: pure red gives luma 54.213 and y = 16 + 0.8588·54.213 ≈
    // 62.56, stored as 63.
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {16 + 219.0 / 255 * luma, 128 + 224.0 / 255 * (b - luma) / 1.8556,
            128 + 224.0 / 255 * (r - luma) / 1.5748};
}

// A converted picture with padded rows on both sides, as frames and buffers have them.
struct Converted {
    int width, height;
    std::vector<std::uint8_t> pixels;  // RGBA, rows of width + 3 pixels
    std::vector<std::uint8_t> y, u, v;
    // Each stride is larger than its row, so a converter that assumed tightly packed rows would
    // read or write the wrong samples.
    int rgbStride, yStride, cStride;

    Converted(int w, int h, RgbOrder order,
              const std::function<void(int, int, std::uint8_t*)>& fill)
        : width(w), height(h), rgbStride((w + 3) * 4), yStride(w + 5), cStride((w + 1) / 2 + 7) {
        // The padding bytes past each row stay zero, because fill only touches the first w pixels.
        pixels.assign(size_t(rgbStride) * h, 0);
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column)
                fill(column, row, &pixels[size_t(row) * rgbStride + 4 * column]);
        y.assign(size_t(yStride) * h, 0);
        // The chroma planes have half the rows, rounded up. For h = 23 that is 12 rows, and the
        // last row covers a single picture row.
        u.assign(size_t(cStride) * ((h + 1) / 2), 0);
        v.assign(u.size(), 0);
        std::uint8_t* planes[3] = {y.data(), u.data(), v.data()};
        const int strides[3] = {yStride, cStride, cStride};
        // The conversion runs in the constructor, so every Converted already holds its YUV planes.
        convertRgbToYuv420(pixels.data(), rgbStride, order, w, h, planes, strides);
    }

    // The pixel's red, green and blue in the given byte order.
    void rgbAt(int column, int row, RgbOrder order, double out[3]) const {
        // Clamping repeats the last column or row. For w = 37, chroma column 18 averages pixel 36
        // with itself (37 clamped to 36), matching how an odd edge is expected to be sampled.
        column = std::min(column, width - 1);
        row = std::min(row, height - 1);
        const std::uint8_t* p = &pixels[size_t(row) * rgbStride + 4 * column];
        // In bgra order, red sits in byte 2 and blue in byte 0. Green is byte 1 in both orders.
        out[0] = order == RgbOrder::rgba ? p[0] : p[2];
        out[1] = p[1];
        out[2] = order == RgbOrder::rgba ? p[2] : p[0];
    }
};

TEST(RgbToYuvTest, EverySampleIsWithinOneOfTheExactConversion) {
    // A fixed seed makes every run test the same random pictures.
    std::mt19937 random(7);
    // Odd and even sizes: an odd last column or row is repeated into its chroma sample.
    for (auto [w, h] : {std::pair{64, 48}, std::pair{37, 23}, std::pair{1, 1}, std::pair{33, 2}}) {
        for (RgbOrder order : {RgbOrder::rgba, RgbOrder::bgra}) {
            SCOPED_TRACE(::testing::Message() << w << "x" << h << " order " << int(order));
            Converted picture(w, h, order, [&](int, int, std::uint8_t* p) {
                // The alpha byte is random too, so a converter that let it leak into the result
                // would miss the bounds.
                for (int c = 0; c < 4; ++c) p[c] = std::uint8_t(random());
            });
            int worstLuma = 0, worstChroma = 0;
            for (int row = 0; row < h; ++row) {
                for (int column = 0; column < w; ++column) {
                    double rgb[3];
                    picture.rgbAt(column, row, order, rgb);
                    const double exact = reference(rgb[0], rgb[1], rgb[2]).y;
                    const int got = picture.y[size_t(row) * picture.yStride + column];
                    // ceil(|error| − 0.5) counts the whole codes beyond plain rounding. An error
                    // of 0.5 counts 0, 0.7 counts 1, 1.5 counts 1 and 1.6 counts 2.
                    worstLuma = std::max(worstLuma, int(std::ceil(std::abs(got - exact) - 0.5)));
                }
            }
            for (int row = 0; row < (h + 1) / 2; ++row) {
                for (int column = 0; column < (w + 1) / 2; ++column) {
                    // The reference chroma comes from the mean of the block's RGB. The conversion
                    // is affine, so this equals the mean of the four pixels' chroma before
                    // rounding.
                    double sum[3] = {0, 0, 0};
                    for (int dy = 0; dy < 2; ++dy) {
                        for (int dx = 0; dx < 2; ++dx) {
                            double rgb[3];
                            picture.rgbAt(2 * column + dx, 2 * row + dy, order, rgb);
                            for (int c = 0; c < 3; ++c) sum[c] += rgb[c] / 4;
                        }
                    }
                    const Yuv exact = reference(sum[0], sum[1], sum[2]);
                    const size_t at = size_t(row) * picture.cStride + column;
                    worstChroma = std::max(
                        {worstChroma, int(std::ceil(std::abs(picture.u[at] - exact.u) - 0.5)),
                         int(std::ceil(std::abs(picture.v[at] - exact.v) - 0.5))});
                }
            }
            // Every sample may be at most one code off its exact value.
            EXPECT_LE(worstLuma, 1);
            EXPECT_LE(worstChroma, 1);
        }
    }
}

TEST(RgbToYuvTest, KnownColoursLandOnTheirCodes) {
    struct Case {
        std::uint8_t r, g, b;
        int y, u, v;
    };
    // Greys keep chroma at 128; the primaries at their BT.709 limited-range codes.
    const Case cases[] = {
        {0, 0, 0, 16, 128, 128},   {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
        {255, 0, 0, 63, 102, 240}, {0, 255, 0, 173, 42, 26},       {0, 0, 255, 32, 240, 118},
    };
    for (const Case& c : cases) {
        for (RgbOrder order : {RgbOrder::rgba, RgbOrder::bgra}) {
            Converted picture(4, 4, order, [&](int, int, std::uint8_t* p) {
                p[order == RgbOrder::rgba ? 0 : 2] = c.r;
                p[1] = c.g;
                p[order == RgbOrder::rgba ? 2 : 0] = c.b;
                p[3] = 77;  // alpha plays no part
            });
            SCOPED_TRACE(::testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
            // The picture is one flat colour, so the first and last luma samples and any chroma
            // sample must all carry the case's codes, whatever their position in the padded rows.
            EXPECT_EQ(picture.y[0], c.y);
            EXPECT_EQ(picture.y[size_t(3) * picture.yStride + 3], c.y);
            EXPECT_EQ(picture.u[0], c.u);
            // cStride + 1 reaches row 1, column 1 of the chroma plane, past the first row's
            // padding.
            EXPECT_EQ(picture.v[size_t(picture.cStride) + 1], c.v);
        }
    }
}

}  // namespace
