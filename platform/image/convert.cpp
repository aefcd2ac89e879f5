/*
 * Converts between 4-byte pixel views, Images and PixelBuffers by wrapping caller memory in
 * cv::Mat headers that share it rather than copy it. OpenCV then resizes, rotates, flips or
 * reorders channels. Results reach a caller's buffer only through copyInto, which refuses a result
 * of the wrong size or type. The valid checks run first, so OpenCV never sees a null pointer, a
 * bottom-up view or a row stride shorter than width × 4. OpenCV exceptions turn into false in the
 * scale, rotate and draw paths.
 */
#include "platform/image/convert.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace platform::image {

namespace {

// Bottom-up views are refused because view() walks rows top first with a positive stride.
bool valid(const PixelView& region) {
    return region.bytes && !region.bottomUp && region.width > 0 && region.height > 0 &&
           region.bytesPerRow >= static_cast<size_t>(region.width) * 4;
}
// Checks the same pointer, size and stride through the PixelView overload.
bool valid(const MutablePixelView& region) {
    return valid(PixelView{region.bytes, region.width, region.height, region.bytesPerRow});
}

cv::Mat view(const PixelView& region) {
    // cv::Mat takes a non-const pointer; the source is only read.
    return cv::Mat(region.height, region.width, CV_8UC4, const_cast<uint8_t*>(region.bytes),
                   region.bytesPerRow);
}
cv::Mat view(const MutablePixelView& region) {
    return cv::Mat(region.height, region.width, CV_8UC4, region.bytes, region.bytesPerRow);
}

// Writes into the target view without reallocating it.
bool copyInto(const cv::Mat& result, cv::Mat target) {
    // copyTo would reallocate a target of another size or type, detaching it from the caller's
    // memory and leaving that memory unwritten; this check turns that case into false.
    if (result.size() != target.size() || result.type() != target.type()) return false;
    result.copyTo(target);
    return true;
}

}  // namespace

bool scale4ByteRegion(const PixelView& source, const MutablePixelView& target) {
    if (!valid(source) || !valid(target)) return false;
    try {
        cv::Mat scaled;
        // Area averaging is used only when neither side grows. Example: 100×50 to 50×100 grows the
        // height, so bilinear is used.
        const bool shrinking = target.width <= source.width && target.height <= source.height;
        cv::resize(view(source), scaled, cv::Size(target.width, target.height), 0, 0,
                   shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
        return copyInto(scaled, view(target));
    } catch (const cv::Exception&) {
        return false;
    }
}

bool rotate4ByteRegion(const PixelView& source, const MutablePixelView& target, int quarterTurns) {
    if (!valid(source) || !valid(target) || quarterTurns < 0 || quarterTurns > 3) return false;
    // Odd turns swap the sides. Example: 640×480 turned once needs a 480×640 target.
    const bool swaps = quarterTurns % 2 == 1;
    if (target.width != (swaps ? source.height : source.width) ||
        target.height != (swaps ? source.width : source.height)) {
        return false;
    }
    try {
        cv::Mat rotated;
        switch (quarterTurns) {
            case 0:
                // No turn still goes through copyInto, which copies the source as it is.
                rotated = view(source);
                break;
            case 1:
                cv::rotate(view(source), rotated, cv::ROTATE_90_COUNTERCLOCKWISE);
                break;
            case 2:
                cv::rotate(view(source), rotated, cv::ROTATE_180);
                break;
            case 3:
                cv::rotate(view(source), rotated, cv::ROTATE_90_CLOCKWISE);
                break;
        }
        return copyInto(rotated, view(target));
    } catch (const cv::Exception&) {
        return false;
    }
}

void mirror4ByteRegion(const MutablePixelView& region) {
    if (!valid(region)) return;
    cv::Mat mat = view(region);
    // Flip code 1 mirrors around the vertical axis and works in place.
    cv::flip(mat, mat, 1);
}

std::optional<Image> imageFromPixelBuffer(const PixelBuffer& buffer) {
    const uint8_t* base = buffer.baseAddress();
    if (!base) return std::nullopt;
    const int width = buffer.width(), height = buffer.height();
    if (buffer.format() == PixelFormat::oneComponent8) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
        // Copies row by row so the buffer's row padding is dropped and the grey image is tightly
        // packed.
        for (int y = 0; y < height; ++y) {
            std::copy_n(base + y * buffer.bytesPerRow(), width,
                        pixels.data() + static_cast<size_t>(y) * width);
        }
        return Image::fromPixels(Image::Layout::gray8, width, height, std::move(pixels),
                                 ColorSpace::deviceGray);
    }
    int code = 0;
    if (buffer.format() == PixelFormat::bgra32) {
        code = cv::COLOR_BGRA2RGBA;
    } else if (buffer.format() != PixelFormat::argb32 && buffer.format() != PixelFormat::rgba32) {
        return std::nullopt;
    }
    // Shares the buffer's memory, honouring its row stride.
    cv::Mat source(height, width, CV_8UC4, const_cast<uint8_t*>(base), buffer.bytesPerRow());
    cv::Mat rgba(height, width, CV_8UC4);
    if (buffer.format() == PixelFormat::bgra32) {
        cv::cvtColor(source, rgba, code);
    } else if (buffer.format() == PixelFormat::rgba32) {
        source.copyTo(rgba);
    } else {
        const int fromTo[] = {1, 0, 2, 1, 3, 2, 0, 3};  // A R G B -> R G B A
        // Each pair maps a source channel to a target one: source 1 (R) to 0, 2 to 1, 3 to 2 and 0
        // (A) to 3.
        cv::mixChannels(&source, 1, &rgba, 1, fromTo, 4);
    }
    // rgba was freshly allocated without padding, so total() × 4 covers every byte.
    std::vector<uint8_t> pixels(rgba.data, rgba.data + rgba.total() * 4);
    return Image::fromPixels(Image::Layout::rgba8, width, height, std::move(pixels),
                             ColorSpace::deviceRGB);
}

bool drawImage(const Image& image, PixelBuffer& target) {
    if (image.empty() || !target.baseAddress()) return false;
    const PixelFormat format = target.format();
    if (format != PixelFormat::bgra32 && format != PixelFormat::argb32 &&
        format != PixelFormat::rgba32 && format != PixelFormat::oneComponent8) {
        return false;
    }
    try {
        // The image's pixels are taken as tightly packed rows, as fromPixels requires.
        cv::Mat source(image.height(), image.width(),
                       image.layout() == Image::Layout::rgba8 ? CV_8UC4 : CV_8UC1,
                       const_cast<uint8_t*>(image.pixels().data()));
        cv::Mat scaled;
        // Equal sizes skip the resize, and the image's memory is used directly.
        if (source.cols == target.width() && source.rows == target.height()) {
            scaled = source;
        } else {
            const bool shrinking = target.width() <= source.cols && target.height() <= source.rows;
            cv::resize(source, scaled, cv::Size(target.width(), target.height()), 0, 0,
                       shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
        }
        if (format == PixelFormat::oneComponent8) {
            cv::Mat grey;
            if (scaled.channels() == 1) {
                grey = scaled;
            } else {
                // Grey is a weighted sum of R, G and B; alpha is ignored.
                cv::cvtColor(scaled, grey, cv::COLOR_RGBA2GRAY);
            }
            return copyInto(grey, cv::Mat(target.height(), target.width(), CV_8UC1,
                                          target.baseAddress(), target.bytesPerRow()));
        }
        cv::Mat rgba;
        if (scaled.channels() == 1) {
            cv::cvtColor(scaled, rgba, cv::COLOR_GRAY2RGBA);
        } else {
            rgba = scaled;
        }
        cv::Mat out(target.height(), target.width(), CV_8UC4, target.baseAddress(),
                    target.bytesPerRow());
        if (format == PixelFormat::bgra32) {
            cv::cvtColor(rgba, out, cv::COLOR_RGBA2BGRA);
        } else if (format == PixelFormat::rgba32) {
            rgba.copyTo(out);
        } else {
            const int fromTo[] = {0, 1, 1, 2, 2, 3};  // R G B -> _ R G B, alpha skipped
            cv::mixChannels(&rgba, 1, &out, 1, fromTo, 3);
            // mixChannels left the first byte of each pixel unwritten, so it is set to 255 here.
            for (int y = 0; y < out.rows; ++y) {
                auto* row = out.ptr<uint8_t>(y);
                for (int x = 0; x < out.cols; ++x) row[x * 4] = 255;
            }
        }
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace platform::image
