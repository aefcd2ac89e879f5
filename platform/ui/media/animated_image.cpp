/*
 * Decodes a GIF, held in memory or read from a file, into full-canvas RGBA frames, each with its
 * delay, along with the loop count. giflib reads the whole file at once through a callback that
 * copies from the byte vector. Each saved image is then painted onto one running canvas, and the
 * canvas is copied out as a frame. After the copy, the frame's disposal mode decides what the next
 * image is drawn on. `load` only reads the file's bytes for `decode`, and `duration` sums the
 * stored delays.
 */
#include "platform/ui/media/animated_image.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::ui {

namespace {

struct Reader {
    const std::vector<uint8_t>* data;
    size_t offset = 0;
};

// Clamps a negative request to 0 and never reads past the end: with 10 bytes left and 16 asked, it
// copies and returns 10. `offset` only grows by what was copied, so it never passes the size.
int readBytes(GifFileType* file, GifByteType* out, int length) {
    auto& reader = *static_cast<Reader*>(file->UserData);
    size_t count = std::min(size_t(std::max(length, 0)), reader.data->size() - reader.offset);
    std::memcpy(out, reader.data->data() + reader.offset, count);
    reader.offset += count;
    return int(count);
}

// The NETSCAPE2.0 application block's loop count, 0 (for ever) without one.
int loopCountOf(const GifFileType& gif) {
    for (int i = 0; i < gif.ImageCount; ++i) {
        const SavedImage& image = gif.SavedImages[i];
        // Stops one block early because the loop count is in the sub-block stored right after the
        // application block.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            const ExtensionBlock& next = image.ExtensionBlocks[e + 1];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount >= 3 &&
                next.Bytes[0] == 1)
                return next.Bytes[1] | (next.Bytes[2] << 8);
        }
    }
    return 0;
}

}  // namespace

Result<AnimatedImage> AnimatedImage::decode(const std::vector<uint8_t>& data) {
    Reader reader{&data};
    int error = 0;
    // `closer` is declared after `reader`, so the file is closed before the reader it reads
    // through goes away.
    GifFileType* gif = DGifOpen(&reader, readBytes, &error);
    if (!gif) return fail(std::string("not a GIF: ") + GifErrorString(error));
    struct Closer {
        GifFileType* gif;
        ~Closer() {
            int ignored = 0;
            DGifCloseFile(gif, &ignored);
        }
    } closer{gif};
    // A failed read still decodes the images giflib got before the failure, so a truncated file
    // keeps its early frames.
    if (DGifSlurp(gif) != GIF_OK && gif->ImageCount == 0)
        return fail(std::string("unreadable GIF: ") + GifErrorString(gif->Error));
    const int width = gif->SWidth, height = gif->SHeight;
    if (width <= 0 || height <= 0 || gif->ImageCount == 0) return fail("a GIF without frames");

    // The canvas starts fully transparent.
    std::vector<uint8_t> canvas(size_t(width) * height * 4, 0);
    auto frames = std::make_shared<std::vector<Frame>>();
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // These values stand when a frame has no graphics control block: no transparent colour, no
        // delay and no disposal.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, i, &control);
        const ColorMapObject* colours =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        std::vector<uint8_t> before;
        // The snapshot is taken before this frame draws, so DISPOSE_PREVIOUS restores what the
        // canvas showed before it.
        if (control.DisposalMode == DISPOSE_PREVIOUS) before = canvas;

        const GifImageDesc& desc = image.ImageDesc;
        for (int y = 0; y < desc.Height; ++y) {
            int cy = desc.Top + y;
            if (cy < 0 || cy >= height) continue;
            for (int x = 0; x < desc.Width; ++x) {
                int cx = desc.Left + x;
                if (cx < 0 || cx >= width) continue;
                int index = image.RasterBits[size_t(y) * desc.Width + x];
                // A transparent pixel, or an index outside the palette, leaves what earlier frames
                // drew there.
                if (index == control.TransparentColor || !colours || index >= colours->ColorCount)
                    continue;
                const GifColorType& c = colours->Colors[index];
                uint8_t* out = &canvas[(size_t(cy) * width + cx) * 4];
                out[0] = c.Red, out[1] = c.Green, out[2] = c.Blue, out[3] = 255;
            }
        }
        double delay = control.DelayTime / 100.0;
        // DelayTime is in hundredths of a second: 5 gives 0.05 s, but 0 or 1 gives 0.1 s.
        if (control.DelayTime < 2) delay = 0.1;
        auto picture =
            platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, width, height,
                                               canvas, platform::image::ColorSpace::deviceRGB);
        frames->push_back({std::move(*picture), delay});

        // Disposal runs after the frame was copied, so it only changes what the following frames
        // are drawn on.
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, desc.Top); y < std::min(height, desc.Top + desc.Height); ++y)
                for (int x = std::max(0, desc.Left); x < std::min(width, desc.Left + desc.Width);
                     ++x)
                    std::memset(&canvas[(size_t(y) * width + x) * 4], 0, 4);
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = std::move(before);
        }
    }
    AnimatedImage result;
    result.width_ = width;
    result.height_ = height;
    result.loopCount_ = loopCountOf(*gif);
    result.frames_ = std::move(frames);
    return result;
}

Result<AnimatedImage> AnimatedImage::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read " + file.string());
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    return decode(data);
}

double AnimatedImage::duration() const {
    double total = 0;
    // Sums the delays after the minimum was applied.
    for (size_t i = 0; i < frameCount(); ++i) total += frame(i).delay;
    return total;
}

}  // namespace platform::ui
