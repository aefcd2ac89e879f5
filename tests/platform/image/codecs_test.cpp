// ctest-label: video
#include "platform/image/codecs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/image/image.h"
#include "platform/storage/files.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using korvane::test::TempHome;
using platform::image::Image;
using platform::image::PictureChannels;

namespace {

// A picture written by ImageMagick, which makes every stored layout the decoder must read.
std::vector<uint8_t> pictureMadeBy(const fs::path& folder, const std::string& arguments,
                                   const std::string& output) {
    // The file name is whatever follows the first colon, so "PNG32:rgba.png" gives rgba.png. With
    // no colon, find returns npos and npos + 1 wraps to 0, so the whole string is used.
    const fs::path file = folder / output.substr(output.find(':') + 1);
    // The prefix up to and including the colon names the format for convert, giving a command such
    // as "convert -size 3x2 xc:red PNG24:<folder>/rgb.png". Without a colon the prefix is empty.
    // Error output is thrown away, so only the exit status reports trouble.
    const std::string command = "convert " + arguments + " " +
                                output.substr(0, output.find(':') + 1) + file.string() +
                                " 2>/dev/null";
    // A failed or unavailable convert yields an empty vector. Callers assert on that first, so the
    // failure is blamed on ImageMagick and not on the decoder.
    if (std::system(command.c_str()) != 0) return {};
    auto bytes = platform::storage::readBytes(file);
    // A file that was made but cannot be read back also gives an empty vector.
    return bytes ? *bytes : std::vector<uint8_t>{};
}

}  // namespace

// Every stored layout comes out as grey or premultiplied RGBA, as OpenCV's reader gave it.
TEST(PictureCodecs, DecodeEveryStoredLayoutAsGreyOrPremultipliedRGBA) {
    TempHome home;
    // Worked values. Blue at alpha 0.5 is stored as alpha 128, and premultiplying gives
    // 255·128/255 = 128. Grey 40% is 0.4·255 = 102. Grey 40% at alpha 0.5 premultiplies to about
    // 102·128/255 ≈ 51. A pixel drawn transparent premultiplies to all zeros. #808080 keeps 128
    // once reduced to 8 bits.
    const struct Case {
        const char* what;
        const char* arguments;
        const char* output;
        // Only grey pictures without alpha stay gray8. Grey with alpha, palettes and CMYK all come
        // out as rgba8.
        Image::Layout layout;
        std::vector<int> firstPixel;  // after premultiplying
        // The allowed difference per channel: 1 where halving alpha rounds, and a few units where
        // JPEG's lossy coding shifts colours.
        int tolerance;
    } cases[] = {
        {"RGB PNG", "-size 3x2 xc:red", "PNG24:rgb.png", Image::Layout::rgba8, {255, 0, 0, 255}, 0},
        {"RGBA PNG",
         "-size 3x2 'xc:rgba(0,0,255,0.5)'",
         "PNG32:rgba.png",
         Image::Layout::rgba8,
         {0, 0, 128, 128},
         1},
        {"4-bit grey PNG",
         "-size 3x2 'xc:gray(40%)' -type Grayscale",
         "PNG:grey.png",
         Image::Layout::gray8,
         {102},
         0},
        {"grey and alpha PNG",
         "-size 3x2 'xc:graya(40%,0.5)' -type GrayscaleAlpha",
         "PNG:greyalpha.png",
         Image::Layout::rgba8,
         {51, 51, 51, 128},
         1},
        {"palette PNG with a transparent entry",
         "-size 3x2 xc:red -alpha set -fill transparent -draw \"color 0,0 point\"",
         "PNG8:palette.png",
         Image::Layout::rgba8,
         {0, 0, 0, 0},
         0},
        {"16-bit PNG",
         "-size 3x2 xc:#808080",
         "PNG48:deep.png",
         Image::Layout::rgba8,
         {128, 128, 128, 255},
         0},
        {"interlaced PNG",
         "-size 16x16 xc:lime -interlace PNG",
         "PNG24:interlaced.png",
         Image::Layout::rgba8,
         {0, 255, 0, 255},
         0},
        {"colour JPEG",
         "-size 16x16 xc:red -quality 95",
         "JPG:colour.jpg",
         Image::Layout::rgba8,
         {255, 0, 0, 255},
         4},
        {"grey JPEG",
         "-size 16x16 'xc:gray(40%)' -type Grayscale",
         "JPG:grey.jpg",
         Image::Layout::gray8,
         {102},
         2},
        {"CMYK JPEG",
         "-size 16x16 xc:red -colorspace CMYK",
         "JPG:cmyk.jpg",
         Image::Layout::rgba8,
         {255, 0, 0, 255},
         4},
    };
    for (const auto& c : cases) {
        const auto bytes = pictureMadeBy(home.root(), c.arguments, c.output);
        // ASSERT inside the loop ends the whole test at the first case with no file, because later
        // cases would be meaningless without it.
        ASSERT_FALSE(bytes.empty()) << c.what << ": ImageMagick made no file";
        const auto image = Image::decode(bytes);
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->layout(), c.layout) << c.what;
        EXPECT_GT(image->width(), 0) << c.what;
        // Pixels must be tightly packed with no row padding. The 3x2 RGB PNG, for instance, must
        // hold 4·3·2 = 24 bytes.
        ASSERT_EQ(image->pixels().size(),
                  image->bytesPerPixel() * size_t(image->width()) * size_t(image->height()))
            << c.what;
        // Only the first pixel is compared. The length of firstPixel sets how many bytes are
        // checked: 1 for gray8, 4 for rgba8.
        for (size_t i = 0; i < c.firstPixel.size(); ++i)
            EXPECT_NEAR(image->pixels()[i], c.firstPixel[i], c.tolerance) << c.what << " " << i;
    }
}

// What is no picture, or a picture cut short or damaged, decodes to nothing, quietly.
TEST(PictureCodecs, DamagedOrForeignDataDecodesToNothing) {
    TempHome home;
    // Both whole files come from the same 64x64 picture, so the cut and damaged cases below differ
    // only in how the bytes were spoiled.
    const auto png = pictureMadeBy(home.root(), "-size 64x64 plasma:", "PNG24:whole.png");
    const auto jpeg = pictureMadeBy(home.root(), "-size 64x64 plasma:", "JPG:whole.jpg");
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpeg.empty());
    // The vector is taken by value, so each case gets its own shortened copy and png and jpeg stay
    // whole.
    auto cut = [](std::vector<uint8_t> bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    auto damaged = png;
    // Bits are flipped in every seventh byte, starting past the 8-byte PNG signature and 25-byte
    // header chunk and stopping short of the closing chunk. The damage therefore falls in the
    // compressed pixel data.
    for (size_t i = 40; i < damaged.size() - 20; i += 7) damaged[i] ^= 0x5A;
    const struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"a PNG signature alone", cut(png, 8)},
        {"a PNG cut in its pixels", cut(png, png.size() / 2)},
        {"a PNG with damaged pixels", damaged},
        {"a JPEG marker alone", cut(jpeg, 3)},
        {"a JPEG cut in its header", cut(jpeg, 40)},
    };
    // Each case must give an empty result. An exception would escape the loop and fail the test
    // instead.
    for (const auto& c : cases) EXPECT_FALSE(Image::decode(c.bytes)) << c.what;
    // A JPEG whose data ends early still shows what arrived.
    EXPECT_TRUE(Image::decode(cut(jpeg, jpeg.size() * 3 / 4)));
    // A path with no file behind it fails the same way bad bytes do.
    EXPECT_FALSE(Image::load(home.root() / "missing.png"));
}

// Images go out with straight alpha and come back as they were: PNG to the rounding of
// premultiplying, JPEG close (alpha dropped); the channel orders the cameras use.
TEST(PictureCodecs, EncodedImagesComeBackAsTheyWere) {
    // The picture is 16x8 and premultiplied, matching what decode returns. The left eight columns
    // are opaque. Columns 8 to 15 have alpha 17·(x−7), that is 17 up to 136.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint8_t alpha = uint8_t(x < 8 ? 255 : 17 * (x - 7));
            // Each colour is scaled by alpha/255. At x=10, y=2: alpha 51, red 160·51/255 = 32,
            // green 64·51/255 = 12, blue 200·51/255 = 40.
            rgba.insert(rgba.end(), {uint8_t(x * 16 * alpha / 255), uint8_t(y * 32 * alpha / 255),
                                     uint8_t(200 * alpha / 255), alpha});
        }
    }
    const auto image = Image::fromPixels(Image::Layout::rgba8, 16, 8, rgba,
                                         platform::image::ColorSpace::deviceRGB);
    ASSERT_TRUE(image);
    // PNG stores straight alpha, so encoding divides by alpha and decoding multiplies back.
    // Translucent pixels can therefore drift by one unit.
    const auto png = image->encodePNG();
    ASSERT_TRUE(png);
    const auto back = Image::decode(*png);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->pixels().size(), rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) {
        // Pixels are 4 bytes at multiples of 4, so i | 3 is the alpha byte of byte i's pixel (i=41
        // gives 43). Opaque pixels must come back exactly.
        const bool opaque = rgba[i | 3] == 255;
        EXPECT_NEAR(back->pixels()[i], rgba[i], opaque ? 0 : 1) << i;
    }

    // Grey has no alpha to round through, so the eight values must return byte for byte and still
    // as gray8.
    const auto grey =
        Image::fromPixels(Image::Layout::gray8, 4, 2, {0, 50, 100, 150, 200, 250, 1, 2},
                          platform::image::ColorSpace::deviceGray);
    const auto greyBack = Image::decode(*grey->encodePNG());
    ASSERT_TRUE(greyBack);
    EXPECT_EQ(greyBack->layout(), Image::Layout::gray8);
    EXPECT_EQ(greyBack->pixels(), grey->pixels());

    const auto jpeg = image->encodeJPEG(95);
    ASSERT_TRUE(jpeg);
    const auto photo = Image::decode(*jpeg);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->width(), 16);
    EXPECT_EQ(photo->pixels()[3], 255);                              // no alpha in a JPEG
    // Byte (3·16+2)·4+1 is the green of the pixel at x=2, y=3. That pixel is opaque, so green is
    // 3·32 = 96 before lossy coding moves it.
    EXPECT_NEAR(photo->pixels()[(3 * 16 + 2) * 4 + 1], 3 * 32, 12);  // an opaque pixel's green
    // A default-constructed Image has nothing to encode, so both encoders return empty.
    EXPECT_FALSE(Image().encodePNG());
    EXPECT_FALSE(Image().encodeJPEG());

    // Camera orders: BGRA, and RGB without alpha.
    const auto bgra =
        platform::image::decodePicture(png->data(), png->size(), PictureChannels::bgra);
    const auto rgb =
        platform::image::decodePicture(jpeg->data(), jpeg->size(), PictureChannels::rgb);
    ASSERT_TRUE(bgra && rgb);
    EXPECT_EQ(bgra->channels, 4);
    EXPECT_EQ(rgb->channels, 3);
    // Pixel (0,0) has red 0, green 0, blue 200 and alpha 255.
    EXPECT_EQ(bgra->pixels[0], 200);  // blue first, straight alpha
    EXPECT_EQ(bgra->pixels[2], 0);
    // In RGB order blue sits at index 2. The tolerance covers JPEG loss.
    EXPECT_NEAR(rgb->pixels[2], 200, 12);  // blue last
}
