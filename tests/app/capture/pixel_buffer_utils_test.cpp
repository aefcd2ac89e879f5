// ctest-label: capture
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/capture/pixel_buffer_utils.h"
#include "platform/image/convert.h"

namespace korvane {
namespace {

namespace image = platform::image;
using image::Image;

// A 4-byte buffer whose pixel (x, y) holds the bytes {x, y, tag, 255}.
PixelBufferPtr coordinateBuffer(int width, int height, PixelFormat format = PixelFormat::bgra32,
                                uint8_t tag = 7) {
    // Each pixel's first two bytes hold its own x and y, so a test can read back which source
    // pixel ended up where. Rows are addressed through bytesPerRow because a row may be padded
    // beyond width × 4 bytes.
    auto buffer = PixelBuffer::create(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = buffer->baseAddress() + y * buffer->bytesPerRow() + x * 4;
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y);
            pixel[2] = tag;
            pixel[3] = 255;
        }
    }
    return buffer;
}

// Assumes 4 bytes per pixel and uses the buffer's real row stride.
std::array<uint8_t, 4> pixelAt(const PixelBuffer& buffer, int x, int y) {
    const uint8_t* p = buffer.baseAddress() + y * buffer.bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(PixelBufferUtils, CreatesBgraBuffersAndRefusesBadSizes) {
    auto buffer = createPixelBuffer(3, 2);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->format(), PixelFormat::bgra32);
    // Three pixels need 12 bytes, but padding may make the row longer, hence GE, not EQ.
    EXPECT_GE(buffer->bytesPerRow(), 12u);
    EXPECT_FALSE(createPixelBuffer(0, 2));
    EXPECT_FALSE(createPixelBuffer(2, -1));
}

TEST(PixelBufferUtils, ScalesFourByFourToTwoByTwoWithExactBytes) {
    auto source = PixelBuffer::create(4, 4, PixelFormat::bgra32);
    // Four uniform quadrants, and one mixed quadrant whose average is exact.
    const uint8_t quadrant[4][4] = {
        {10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}, {0, 0, 0, 255}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = source->baseAddress() + y * source->bytesPerRow() + x * 4;
            // Picks the quadrant 0 to 3 in reading order: for x = 3, y = 1 it is (1 / 2) × 2 + 3 /
            // 2 = 1, the top-right one.
            const int q = (y / 2) * 2 + x / 2;
            std::copy_n(quadrant[q], 4, p);
            // The bottom-right quadrant alternates 100 and 200 by column, so its 2 × 2 average is
            // exactly 150, while its other colour bytes stay 0.
            if (q == 3) p[0] = static_cast<uint8_t>(x % 2 == 0 ? 100 : 200);  // averages to 150
        }
    }
    const size_t blocksBefore = liveResizedBlockCount();
    {
        auto scaled = resizePixelBuffer(source, 2, 2);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->width(), 2);
        EXPECT_EQ(scaled->height(), 2);
        EXPECT_EQ(scaled->format(), PixelFormat::bgra32);
        // The scaled buffer is tightly packed: 2 pixels × 4 bytes = 8, with no padding.
        EXPECT_EQ(scaled->bytesPerRow(), 8u);
        // The resize holds exactly one block while its result is alive, and the count falls back
        // once the scope ends.
        EXPECT_EQ(liveResizedBlockCount(), blocksBefore + 1);
        EXPECT_EQ(pixelAt(*scaled, 0, 0), (std::array<uint8_t, 4>{10, 20, 30, 255}));
        EXPECT_EQ(pixelAt(*scaled, 1, 0), (std::array<uint8_t, 4>{40, 50, 60, 255}));
        EXPECT_EQ(pixelAt(*scaled, 0, 1), (std::array<uint8_t, 4>{70, 80, 90, 255}));
        EXPECT_EQ(pixelAt(*scaled, 1, 1), (std::array<uint8_t, 4>{150, 0, 0, 255}));
    }
    EXPECT_EQ(liveResizedBlockCount(), blocksBefore);  // releasing the buffer freed its block
}

TEST(PixelBufferUtils, CropsAtTheRectangleAndKeepsTheFormat) {
    auto source = coordinateBuffer(6, 5, PixelFormat::argb32);
    // The rectangle reads as x, y, width, height, so crop (0, 0) comes from source (2, 1) and crop
    // (2, 1) from source (4, 2).
    auto cropped = cropPixelBuffer(source, PixelRect{2, 1, 3, 2});
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->format(), PixelFormat::argb32);
    EXPECT_EQ(cropped->width(), 3);
    EXPECT_EQ(cropped->height(), 2);
    EXPECT_EQ(pixelAt(*cropped, 0, 0), (std::array<uint8_t, 4>{2, 1, 7, 255}));
    EXPECT_EQ(pixelAt(*cropped, 2, 1), (std::array<uint8_t, 4>{4, 2, 7, 255}));
}

TEST(PixelBufferUtils, RotatesByQuarterTurnsCounterClockwise) {
    auto source = coordinateBuffer(4, 2);
    for (int turns : {1, 3}) {
        // Turns of 1 and 3 swap the dimensions, turning 4 × 2 into 2 × 4.
        auto rotated = rotate90PixelBuffer(source, turns);
        ASSERT_TRUE(rotated);
        EXPECT_EQ(rotated->width(), 2);
        EXPECT_EQ(rotated->height(), 4);
    }
    auto once = rotate90PixelBuffer(source, 1);
    // A counter-clockwise turn brings the top-right corner to the top-left.
    EXPECT_EQ(pixelAt(*once, 0, 0), (std::array<uint8_t, 4>{3, 0, 7, 255}));
    // One turn maps new (x, y) to source (3 − y, x): new (1, 3) comes from source (0, 1).
    EXPECT_EQ(pixelAt(*once, 1, 3), (std::array<uint8_t, 4>{0, 1, 7, 255}));
    auto half = rotate90PixelBuffer(source, 2);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width(), 4);
    EXPECT_EQ(half->height(), 2);
    // A half turn maps new (x, y) to source (3 − x, 1 − y), so (0, 0) comes from (3, 1).
    EXPECT_EQ(pixelAt(*half, 0, 0), (std::array<uint8_t, 4>{3, 1, 7, 255}));
    auto thrice = rotate90PixelBuffer(source, 3);
    // Three turns map new (x, y) to source (y, 1 − x), so (0, 0) comes from (0, 1).
    EXPECT_EQ(pixelAt(*thrice, 0, 0), (std::array<uint8_t, 4>{0, 1, 7, 255}));
}

TEST(PixelBufferUtils, CentreCropCutsTheExpectedSquare) {
    auto source = coordinateBuffer(100, 200);
    auto square = centerCropPixelBuffer(source, 80, 0.1);  // side 80 at (10, 60): no scaling
    ASSERT_TRUE(square);
    EXPECT_EQ(square->width(), 80);
    EXPECT_EQ(square->height(), 80);
    EXPECT_EQ(pixelAt(*square, 0, 0), (std::array<uint8_t, 4>{10, 60, 7, 255}));
    // The 80-pixel square is centred in both directions, (100 − 80) / 2 = 10 and (200 − 80) / 2 =
    // 60, so it spans source x 10 to 89 and y 60 to 139.
    EXPECT_EQ(pixelAt(*square, 79, 79), (std::array<uint8_t, 4>{89, 139, 7, 255}));
}

TEST(PixelBufferUtils, RefusesArgumentsThatWouldLeaveTheBuffer) {
    auto source = coordinateBuffer(8, 8);
    auto grey = PixelBuffer::create(8, 8, PixelFormat::oneComponent8);
    const size_t blocksBefore = liveResizedBlockCount();
    // Negative origins, rectangles running past the 8-pixel edge (5 + 4 = 9), zero or negative
    // sizes, and an x of INT_MAX whose x + width would overflow an int must all be refused.
    const PixelRect badRects[] = {{-1, 0, 4, 4},
                                  {0, -1, 4, 4},
                                  {5, 0, 4, 4},
                                  {0, 5, 4, 4},
                                  {0, 0, 0, 4},
                                  {0, 0, 4, -2},
                                  {std::numeric_limits<int>::max(), 0, 2, 2}};
    for (const auto& rect : badRects) {
        EXPECT_FALSE(resizePixelBuffer(source, rect, 2, 2)) << rect.x << "," << rect.y;
        EXPECT_FALSE(cropPixelBuffer(source, rect));
    }
    EXPECT_FALSE(resizePixelBuffer(source, 0, 2));
    EXPECT_FALSE(resizePixelBuffer(source, 2, -3));
    // The grey buffer has one byte per pixel, and both resize and rotate refuse it.
    EXPECT_FALSE(resizePixelBuffer(grey, 4, 4));  // one byte per pixel
    EXPECT_FALSE(rotate90PixelBuffer(grey, 1));
    // Turn counts of 4 and −1 are refused rather than reduced modulo 4.
    EXPECT_FALSE(rotate90PixelBuffer(source, 4));
    EXPECT_FALSE(rotate90PixelBuffer(source, -1));
    for (double fraction :
         {0.6, -0.5, std::nan(""), std::numeric_limits<double>::infinity(), 1e12}) {
        EXPECT_FALSE(centerCropPixelBuffer(source, 4, fraction)) << fraction;
    }
    EXPECT_FALSE(centerCropPixelBuffer(source, 0, 0.1));
    EXPECT_FALSE(resizePixelBuffer(nullptr, 2, 2));
    // No refused call leaves a resize block alive.
    EXPECT_EQ(liveResizedBlockCount(), blocksBefore);
}

TEST(PixelBufferUtils, DeepCopyIsIndependentAndCarriesAttachments) {
    auto source = coordinateBuffer(5, 3);
    source->setAttachment("CameraIntrinsicMatrix", std::vector<uint8_t>(48, 1));
    // Attachments marked as not propagating are not carried into copies, as the check on
    // "Transient" below shows.
    source->setAttachment("Transient", 2.0, /*propagates=*/false);
    // Passing empty attributes yields a copy without the Metal compatibility key, while the
    // default call sets that key to true.
    auto copy = deepCopy(*source, {});
    ASSERT_TRUE(copy);
    auto metal = deepCopy(*source);
    // The source is dropped before any read, so the copy's pixels and attachments must not depend
    // on it.
    source.reset();  // the copies outlive the camera's buffer
    EXPECT_EQ(copy->width(), 5);
    EXPECT_EQ(copy->height(), 3);
    EXPECT_EQ(copy->format(), PixelFormat::bgra32);
    EXPECT_EQ(pixelAt(*copy, 4, 2), (std::array<uint8_t, 4>{4, 2, 7, 255}));
    EXPECT_TRUE(copy->attachment("CameraIntrinsicMatrix"));
    EXPECT_FALSE(copy->attachment("Transient"));
    EXPECT_FALSE(copy->creationAttributes().count(image::kMetalCompatibilityKey));
    ASSERT_TRUE(metal->creationAttributes().count(image::kMetalCompatibilityKey));
    EXPECT_EQ(std::get<bool>(metal->creationAttributes().at(image::kMetalCompatibilityKey)), true);
}

TEST(PixelBufferUtils, DeepCopyCopiesEveryPlane) {
    // A 4 × 4 bi-planar buffer has two planes, and a marker byte in each must reach the copy.
    auto source = PixelBuffer::create(4, 4, PixelFormat::yCbCr420BiPlanar);
    ASSERT_EQ(source->planeCount(), 2u);
    source->baseAddress(0)[5] = 42;
    source->baseAddress(1)[3] = 99;
    auto copy = deepCopy(*source, {});
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->baseAddress(0)[5], 42);
    EXPECT_EQ(copy->baseAddress(1)[3], 99);
}

Image twoByTwoImage() {
    // Top row: red, green; bottom row: blue, white.
    return *Image::fromPixels(Image::Layout::rgba8, 2, 2,
                              {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255},
                              image::ColorSpace::deviceRGB);
}

TEST(PixelBufferUtils, DrawsImagesUprightIntoBuffers) {
    auto argb = pixelBuffer(twoByTwoImage(), 2, 2);
    ASSERT_TRUE(argb);
    EXPECT_EQ(argb->format(), PixelFormat::argb32);
    // ARGB byte order: red at the top left reads A 255, R 255, G 0, B 0; blue below it reads 255,
    // 0, 0, 255.
    EXPECT_EQ(pixelAt(*argb, 0, 0), (std::array<uint8_t, 4>{255, 255, 0, 0}));
    EXPECT_EQ(pixelAt(*argb, 0, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    auto bgra = pixelBuffer(twoByTwoImage(), 2, 2, PixelFormat::bgra32);
    // BGRA byte order: green at the top right reads B 0, G 255, R 0, A 255.
    EXPECT_EQ(pixelAt(*bgra, 1, 0), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    auto grey = grayPixelBuffer(twoByTwoImage(), 2, 2);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->format(), PixelFormat::oneComponent8);
    // The byte at bytesPerRow + 1 is pixel (1, 1); white there shows row 0 of the buffer is the
    // image's top row.
    EXPECT_EQ(grey->baseAddress()[grey->bytesPerRow() + 1], 255);  // white stays bottom right
    EXPECT_FALSE(pixelBuffer(twoByTwoImage(), 0, 2));
    EXPECT_FALSE(pixelBuffer(Image(), 2, 2));
}

TEST(PixelBufferUtils, ImagesComeBackFromBuffers) {
    auto bgra = pixelBuffer(twoByTwoImage(), 2, 2, PixelFormat::bgra32);
    auto picture = imageFromPixelBuffer(bgra);
    ASSERT_TRUE(picture);
    // Converting to BGRA and back reproduces the original RGBA bytes exactly; the same holds for
    // ARGB below.
    EXPECT_EQ(picture->pixels(), twoByTwoImage().pixels());
    auto fromArgb = imageFromPixelBuffer(pixelBuffer(twoByTwoImage(), 2, 2));
    ASSERT_TRUE(fromArgb);
    EXPECT_EQ(fromArgb->pixels(), twoByTwoImage().pixels());
    // A depth format has no colour channels to turn into an image, so the call yields nothing; a
    // null buffer is refused as well.
    EXPECT_FALSE(imageFromPixelBuffer(PixelBuffer::create(2, 2, PixelFormat::depthFloat16)));
    EXPECT_FALSE(imageFromPixelBuffer(nullptr));
}

TEST(PixelBufferUtils, ResizedImageHasTheScaledPixelSize) {
    auto resized = resizedImage(twoByTwoImage(), 3, 2, 2.0);
    ASSERT_TRUE(resized);
    // The pixel size is the size times the scale: 3 × 2 gives 6, and 2 × 2 gives 4.
    EXPECT_EQ(resized->width(), 6);
    EXPECT_EQ(resized->height(), 4);
    EXPECT_EQ(resized->scale(), 2.0);
    EXPECT_FALSE(resizedImage(twoByTwoImage(), 0, 2, 1.0));
}

TEST(PixelBufferUtils, ByteArrays) {
    // The arguments are value, then count: a count of 0 gives an empty vector.
    EXPECT_TRUE(filledByteArray(9, 0).empty());
    EXPECT_EQ(filledByteArray(9, 3), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_EQ(filledIntArray(-4, 2), (std::vector<int>{-4, -4}));

    EXPECT_EQ(rgbaBytes(twoByTwoImage()), twoByTwoImage().pixels());
    auto mask = Image::fromPixels(Image::Layout::gray8, 3, 2, std::vector<uint8_t>(6, 200),
                                  image::ColorSpace::none);
    // A gray8 image with no colour space expands to 3 × 2 × 4 = 24 zero bytes instead of grey
    // values.
    EXPECT_EQ(rgbaBytes(*mask), std::vector<uint8_t>(24, 0));
    auto grey = Image::fromPixels(Image::Layout::gray8, 1, 1, {77}, image::ColorSpace::deviceGray);
    // With a grey colour space, each grey byte is copied into R, G and B, and alpha is set to 255.
    EXPECT_EQ(rgbaBytes(*grey), (std::vector<uint8_t>{77, 77, 77, 255}));

    auto rgba = imageFromRGBABytes(twoByTwoImage().pixels(), 2, 2);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->pixels(), twoByTwoImage().pixels());
    // A 2 × 2 RGBA image needs 16 bytes, so 15 are refused.
    EXPECT_FALSE(imageFromRGBABytes(std::vector<uint8_t>(15), 2, 2));  // one byte short
    // A 3 × 2 grey image needs 6 bytes; a seventh is dropped, and 2 bytes or a width of 0 are
    // refused.
    auto fromGrey = imageFromGrayBytes({1, 2, 3, 4, 5, 6, 7}, 3, 2);   // extra bytes are ignored
    ASSERT_TRUE(fromGrey);
    EXPECT_EQ(fromGrey->pixels(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(imageFromGrayBytes({1, 2}, 3, 2));
    EXPECT_FALSE(imageFromGrayBytes({1, 2}, 0, 2));
}

TEST(ImageCodec, PngRoundTripsAndGarbageIsNoImage) {
    auto png = twoByTwoImage().encodePNG();
    ASSERT_TRUE(png);
    auto decoded = Image::decode(*png);
    ASSERT_TRUE(decoded);
    // PNG is lossless, so the decoded bytes must match exactly; JPEG is lossy, so it is only
    // checked to encode.
    EXPECT_EQ(decoded->pixels(), twoByTwoImage().pixels());
    EXPECT_TRUE(twoByTwoImage().encodeJPEG(80));
    EXPECT_FALSE(Image::decode({1, 2, 3, 4}));
    EXPECT_FALSE(Image::decode({}));
}

}  // namespace
}  // namespace korvane
