#pragma once
// Still-picture codecs: PNG through libpng and JPEG through libjpeg-turbo, the two formats the
// app reads and writes (photos, thumbnails, model textures, camera frames). They stand apart
// from OpenCV's codec module on purpose: that module drags some sixty libraries (GDAL, HDF5,
// DICOM...) into every process at start-up for formats the app never meets.
//
// Contract: pictures come out and go in with straight (not premultiplied) alpha, rows tightly
// packed, top row first; Image premultiplies. No EXIF orientation is applied: a picture comes
// out as stored. 16-bit PNG samples keep their high byte.
//
// Threads: any; no state is shared.
//
// Failures: none (std::nullopt) for data of neither format, a cut-short or damaged picture
// header, a picture above kMaxPictureBytes decoded, or pixels that do not match the size
// given. A damaged picture never aborts the process (libpng's and libjpeg's errors are caught
// and nothing is printed). A JPEG whose data ends early decodes with its missing rows grey,
// as libjpeg makes them.
//
// Usage:
//   auto picture = decodePicture(bytes.data(), bytes.size());          // grey or RGBA
//   auto frame = decodePicture(mjpeg, size, PictureChannels::bgra);    // a camera frame
//   auto png = encodePNG(picture->width, picture->height, 4, picture->pixels.data());

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::image {

// The largest picture decoded, in bytes of RGBA (as OpenCV's own limit: 2^30).
inline constexpr size_t kMaxPictureBytes = size_t(1) << 30;

enum class PictureChannels {
    asStored,  // grey (1 channel) when stored grey without alpha, else RGBA (4)
    rgb,       // RGB (3), any alpha dropped
    bgra,      // BGRA (4); opaque where the picture has no alpha
};

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1, 3 or 4
    std::vector<uint8_t> pixels;
};

// PNG or JPEG, told apart by their signatures.
std::optional<Picture> decodePicture(const uint8_t* data, size_t size,
                                     PictureChannels wanted = PictureChannels::asStored);

// `channels` 1 (grey) or 4 (RGBA, straight alpha). PNG keeps the alpha; JPEG drops it.
std::optional<std::vector<uint8_t>> encodePNG(int width, int height, int channels,
                                              const uint8_t* pixels);
std::optional<std::vector<uint8_t>> encodeJPEG(int width, int height, int channels,
                                               const uint8_t* pixels, int quality);

}  // namespace platform::image
