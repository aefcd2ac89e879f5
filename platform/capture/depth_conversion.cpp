/*
 * Converts depth samples between half and single floats with OpenCV, wrapping the existing buffer
 * memory in cv::Mat headers so that nothing is copied apart from the conversion itself.
 */
#include "platform/capture/depth_conversion.h"

#include <opencv2/core.hpp>

namespace platform::capture {

namespace {
int matType(image::PixelFormat format) {
    switch (format) {
        case image::PixelFormat::depthFloat16:
            return CV_16FC1;
        case image::PixelFormat::depthFloat32:
            return CV_32FC1;
        default:
            return -1;
    }
}
}  // namespace

image::PixelBufferPtr convertDepth(const image::PixelBuffer& depth, image::PixelFormat format) {
    const int from = matType(depth.format()), to = matType(format);
    if (from < 0 || to < 0 || !depth.baseAddress()) return nullptr;
    auto converted = image::PixelBuffer::create(depth.width(), depth.height(), format);
    if (!converted) return nullptr;
    try {
        // The row stride is passed so that padding at the end of each row is skipped. The
        // const_cast only satisfies the cv::Mat constructor, since convertTo only reads the
        // source.
        cv::Mat source(depth.height(), depth.width(), from,
                       const_cast<uint8_t*>(depth.baseAddress()), depth.bytesPerRow());
        cv::Mat target(converted->height(), converted->width(), to, converted->baseAddress(),
                       converted->bytesPerRow());
        // target already has the requested size and type, so convertTo writes into the new buffer
        // instead of allocating another one.
        source.convertTo(target, CV_MAT_DEPTH(to));
    } catch (const cv::Exception&) {
        // An OpenCV failure gives null, the same as an unsupported format.
        return nullptr;
    }
    return converted;
}

void halfFloatsFromFloats(const float* values, uint16_t* halves, size_t count) {
    if (count == 0) return;
    const cv::Mat source(1, static_cast<int>(count), CV_32FC1, const_cast<float*>(values));
    cv::Mat target(1, static_cast<int>(count), CV_16FC1, halves);
    source.convertTo(target, CV_16F);
}

}  // namespace platform::capture
