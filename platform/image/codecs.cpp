/*
 * Decodes PNG and JPEG bytes into a Picture and encodes 1- or 4-channel pixels into either format.
 * decodePicture picks a decoder by the leading signature bytes. Each decoder sets its library's
 * error jump before the first call that can fail, rejects sizes that fail fits before allocating,
 * asks the library for the wanted channel layout, and reads rows straight into picture.pixels. The
 * encoders check their arguments with encodable, then write through the library into a growing
 * vector (PNG) or into a buffer libjpeg allocates (JPEG), which encodeJPEG copies out and frees.
 * The public functions own the scratch vectors and pass them in, so the functions that call setjmp
 * hold none themselves.
 */
#include "platform/image/codecs.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <cstdio>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

// Both libraries report errors through a longjmp back into the function that set the jump.
// Every object with a destructor in those functions is made before setjmp, so a jump skips no
// destructor.

namespace platform::image {

namespace {

// Checks width × height × 4 ≤ kMaxPictureBytes by dividing instead of multiplying, so the test
// cannot overflow; zero sizes are rejected first, which also keeps the division by height safe.
// Example: 16384 × 16384 gives 2^30 / 4 / 16384 = 16384, which fits; 16385 wide does not.
bool fits(size_t width, size_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureBytes / 4 / height;
}

// Under asStored only grey without alpha stays 1 channel; grey with alpha becomes 4, expanded to
// RGB plus alpha. The final return covers values outside the enum.
int channelsFor(PictureChannels wanted, bool storedGrey, bool hasAlpha) {
    switch (wanted) {
        case PictureChannels::asStored:
            return storedGrey && !hasAlpha ? 1 : 4;
        case PictureChannels::rgb:
            return 3;
        case PictureChannels::bgra:
            return 4;
    }
    return 4;
}

// ---- PNG ----------------------------------------------------------------------------------

struct PngSource {
    // The whole encoded buffer; offset counts the bytes pngRead has handed to libpng and never
    // passes size.
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void pngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compares against the bytes left rather than adding count to offset, so it cannot overflow. A
    // read past the end raises png_error, which jumps back to decodePNG's setjmp and fails the
    // decode.
    if (count > source->size - source->offset) png_error(png, "cut short");
    std::memcpy(out, source->data + source->offset, count);
    source->offset += count;
}

// Appends to the vector given to png_set_write_fn; the output grows as libpng writes.
void pngWrite(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// Output already goes straight into memory, so there is nothing to flush.
void pngFlush(png_structp) {}

// libpng's error callback must not return; this jumps to png_jmpbuf as set in decodePNG or
// encodePNGInto, and drops the message.
[[noreturn]] void pngFailed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Warnings are discarded so nothing is printed.
void pngWarned(png_structp, png_const_charp) {}

bool decodePNG(const uint8_t* data, size_t size, PictureChannels wanted, Picture& picture,
               std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    PngSource source{data, size, 0};
    // Every later png_error lands here: both structs are destroyed and false is returned. A partly
    // filled picture is then thrown away by decodePicture. When info was never made, nullptr is
    // passed in its place.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, pngRead);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // The size is checked right after the header and before any pixel memory is allocated.
    if (!fits(width, height)) png_error(png, "too large");
    const int colourType = png_get_color_type(png, info);
    // Grey types lack the colour bit; palette types have it, so a palette picture counts as
    // colour.
    const bool storedGrey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
    const bool hasAlpha =
        (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);

    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    // Keeps the high byte of each 16-bit sample.
    png_set_strip_16(png);
    const int channels = channelsFor(wanted, storedGrey, hasAlpha);
    if (channels > 1 && storedGrey) png_set_gray_to_rgb(png);
    if (channels == 3 && hasAlpha) png_set_strip_alpha(png);
    // Adds an opaque 0xFF alpha after RGB. A 100-wide palette picture without tRNS, read asStored,
    // becomes 4 channels, 400 bytes a row.
    if (channels == 4 && !hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (wanted == PictureChannels::bgra) png_set_bgr(png);
    // Lets png_read_image merge every interlace pass into the rows.
    png_set_interlace_handling(png);
    // Makes the row size below reflect the transforms set above.
    png_read_update_info(png, info);
    const size_t rowBytes = size_t(width) * size_t(channels);
    // If the transforms did not give exactly the planned layout, stop before rows sized for that
    // layout could be overrun.
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected layout");

    picture.width = int(width);
    picture.height = int(height);
    picture.channels = channels;
    picture.pixels.resize(rowBytes * height);
    rows.resize(height);
    // Row pointers aim into picture.pixels, so pixels must be fully sized before this and never
    // reallocate afterwards.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = picture.pixels.data() + rowBytes * y;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG ---------------------------------------------------------------------------------

struct JpegErrors {
    // Must stay the first member: jpegFailed casts the err pointer, which points at this manager,
    // back to JpegErrors.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's error_exit, which must not return, with a jump to the setjmp in decodeJPEG or
// encodeJPEGInto.
[[noreturn]] void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Drops libjpeg's messages, warnings about corrupt data among them, so nothing is printed.
void jpegMessage(j_common_ptr) {}

// Adobe's CMYK JPEGs store their inks inverted; the common reading.
void cmykToChannels(const uint8_t* cmyk, uint8_t* out, int width, PictureChannels wanted) {
    // Only rgb gives 3; asStored and bgra both give 4 here, because CMYK is never stored grey.
    const int channels = wanted == PictureChannels::rgb ? 3 : 4;
    for (int x = 0; x < width; ++x, cmyk += 4, out += channels) {
        const unsigned k = cmyk[3];
        // Example: stored C = 200 with K = 255 gives r = 200, and K = 0 gives r = 0 (black). The
        // products are at most 255 × 255, so unsigned arithmetic holds them.
        const uint8_t r = uint8_t(cmyk[0] * k / 255), g = uint8_t(cmyk[1] * k / 255),
                      b = uint8_t(cmyk[2] * k / 255);
        if (wanted == PictureChannels::bgra) {
            out[0] = b, out[1] = g, out[2] = r;
        } else {
            out[0] = r, out[1] = g, out[2] = b;
        }
        if (channels == 4) out[3] = 0xFF;
    }
}

bool decodeJPEG(const uint8_t* data, size_t size, PictureChannels wanted, Picture& picture,
                std::vector<uint8_t>& cmykRow) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    // jpeg_std_error fills in the default handlers, and the two lines after it replace the error
    // exit and the message output.
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.output_message = jpegMessage;
    // A failure anywhere after this point destroys the decompressor and returns false.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // The stored size is checked before jpeg_start_decompress allocates. No scaling is requested,
    // so the output size equals this one.
    if (!fits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // YCCK is also read out as CMYK, since libjpeg converts YCCK to CMYK, and both are turned into
    // RGB by hand below.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // JPEG has no alpha, so asStored gives 1 for grayscale and 4 for everything else.
    const int channels = channelsFor(wanted, info.jpeg_color_space == JCS_GRAYSCALE, false);
    if (cmyk) {
        info.out_color_space = JCS_CMYK;
    } else if (channels == 1) {
        info.out_color_space = JCS_GRAYSCALE;
    } else if (channels == 3) {
        info.out_color_space = JCS_RGB;
    } else {
        // libjpeg-turbo's extended spaces write 4 bytes a pixel with the fourth set opaque.
        info.out_color_space = wanted == PictureChannels::bgra ? JCS_EXT_BGRA : JCS_EXT_RGBA;
    }
    jpeg_start_decompress(&info);
    const int width = int(info.output_width);
    const size_t rowBytes = size_t(width) * size_t(channels);
    picture.width = width;
    picture.height = int(info.output_height);
    picture.channels = channels;
    picture.pixels.resize(rowBytes * info.output_height);
    // CMYK rows are decoded into this scratch row and converted into the picture row at the same
    // scanline.
    if (cmyk) cmykRow.resize(size_t(width) * 4);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        uint8_t* out = picture.pixels.data() + rowBytes * info.output_scanline;
        JSAMPROW row = cmyk ? cmykRow.data() : out;
        // If a line is not read, the rest of the pixels keep the zeros from resize.
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
        if (cmyk) cmykToChannels(cmykRow.data(), out, width, wanted);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool encodePNGInto(int width, int height, int channels, const uint8_t* pixels,
                   std::vector<uint8_t>& out, std::vector<png_bytep>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    // Fast and still small for the app's pictures (flat areas, renders).
    png_set_compression_level(png, 1);
    // encodable admits only 1 or 4 channels, so anything other than 1 is written as RGBA.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const size_t rowBytes = size_t(width) * size_t(channels);
    // libpng's row type is non-const, hence the cast.
    for (int y = 0; y < height; ++y) rows[size_t(y)] = const_cast<png_bytep>(pixels + rowBytes * y);
    png_set_rows(png, info, rows.data());
    // Writes the header, every row and the end chunk in one call, with no transforms.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool encodeJPEGInto(int width, int height, int channels, const uint8_t* pixels, int quality,
                    unsigned char*& encoded, unsigned long& encodedSize) {
    jpeg_compress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.output_message = jpegMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &encoded, &encodedSize);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = channels;
    // RGBX reads 4 bytes a pixel and ignores the fourth, which is how JPEG drops the alpha.
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_EXT_RGBX;
    // Must come after in_color_space is set, since libjpeg picks its defaults from the input
    // colour space.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = size_t(width) * size_t(channels);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + rowBytes * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Allows only grey or RGBA. fits counts 4 bytes a pixel even for grey. The length of pixels cannot
// be checked here.
bool encodable(int width, int height, int channels, const uint8_t* pixels) {
    return pixels && (channels == 1 || channels == 4) && width > 0 && height > 0 &&
           fits(size_t(width), size_t(height));
}

}  // namespace

std::optional<Picture> decodePicture(const uint8_t* data, size_t size, PictureChannels wanted) {
    if (!data) return std::nullopt;
    Picture picture;
    bool decoded = false;
    // PNG is recognised by its 8-byte signature and JPEG by FF D8 FF (the start-of-image marker,
    // then the next marker). Any other data, or data too short, gives none.
    if (size >= 8 && png_sig_cmp(data, 0, 8) == 0) {
        std::vector<png_bytep> rows;
        decoded = decodePNG(data, size, wanted, picture, rows);
    } else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        std::vector<uint8_t> cmykRow;
        decoded = decodeJPEG(data, size, wanted, picture, cmykRow);
    }
    if (!decoded) return std::nullopt;
    return picture;
}

std::optional<std::vector<uint8_t>> encodePNG(int width, int height, int channels,
                                              const uint8_t* pixels) {
    if (!encodable(width, height, channels, pixels)) return std::nullopt;
    std::vector<uint8_t> out;
    // One pointer per row, made here so that encodePNGInto holds no vector of its own.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    if (!encodePNGInto(width, height, channels, pixels, out, rows)) return std::nullopt;
    return out;
}

std::optional<std::vector<uint8_t>> encodeJPEG(int width, int height, int channels,
                                               const uint8_t* pixels, int quality) {
    if (!encodable(width, height, channels, pixels)) return std::nullopt;
    unsigned char* encoded = nullptr;
    unsigned long encodedSize = 0;
    const bool done = encodeJPEGInto(width, height, channels, pixels,
                                     quality < 1     ? 1
                                     : quality > 100 ? 100
                                                     : quality,
                                     encoded, encodedSize);
    std::optional<std::vector<uint8_t>> out;
    if (done && encoded) out.emplace(encoded, encoded + encodedSize);
    // Freed on every path, failure included; freeing a null pointer does nothing.
    std::free(encoded);
    return out;
}

}  // namespace platform::image
