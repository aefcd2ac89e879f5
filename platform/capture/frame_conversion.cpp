/*
 * Turns raw camera payloads into newly allocated BGRA pixel buffers. YUYV goes through OpenCV
 * colour conversion and Motion-JPEG through the image codecs, and bufferFrom copies either result
 * into a new buffer. Every failure gives null: bad arguments, short data, a failed decode or an
 * OpenCV exception.
 */
#include "platform/capture/frame_conversion.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/codecs.h"

namespace platform::capture {

namespace {

image::PixelBufferPtr bufferFrom(const cv::Mat& bgra) {
    auto buffer = image::PixelBuffer::create(bgra.cols, bgra.rows, image::PixelFormat::bgra32);
    if (!buffer) return nullptr;
    // The destination Mat wraps the buffer's memory with the buffer's own row stride, so the copy
    // respects rows padded beyond width*4 bytes.
    bgra.copyTo(
        cv::Mat(bgra.rows, bgra.cols, CV_8UC4, buffer->baseAddress(), buffer->bytesPerRow()));
    return buffer;
}

}  // namespace

image::PixelBufferPtr bgraFromYUYV(const uint8_t* data, size_t size, int width, int height,
                                   size_t bytesPerLine) {
    if (!data || width <= 0 || height <= 0 || width % 2 != 0) return nullptr;
    // A stride shorter than two bytes per pixel is raised to that minimum. For example, width 640
    // needs at least 1280 bytes per row.
    if (bytesPerLine < static_cast<size_t>(width) * 2)
        bytesPerLine = static_cast<size_t>(width) * 2;
    if (size < bytesPerLine * static_cast<size_t>(height)) return nullptr;
    try {
        cv::Mat yuyv(height, width, CV_8UC2, const_cast<uint8_t*>(data), bytesPerLine);
        cv::Mat bgra;
        cv::cvtColor(yuyv, bgra, cv::COLOR_YUV2BGRA_YUYV);
        return bufferFrom(bgra);
    } catch (const cv::Exception&) {
        return nullptr;
    }
}

image::PixelBufferPtr bgraFromMJPEG(const uint8_t* data, size_t size) {
    if (!data || size == 0) return nullptr;
    auto picture = image::decodePicture(data, size, image::PictureChannels::bgra);
    if (!picture) return nullptr;
    return bufferFrom(cv::Mat(picture->height, picture->width, CV_8UC4, picture->pixels.data()));
}

}  // namespace platform::capture
