#pragma once
// PixelBuffer: a picture in memory as the recorder takes and gives it: a pixel format, one or
// two planes with their row lengths. A PixelBuffer is a shared handle (copying the handle
// shares the pixels; `copy()` copies them); a default-made handle is "no buffer".
//
// Thread notes: a buffer's pixels are not guarded; whoever writes them must not share the
// buffer while doing so. The operations below touch only their arguments and run on any
// thread.
//
//   auto frame = qv7::PixelBuffer::create(480, 640, qv7::PixelFormat::bgra32);
//   auto kept = frame.copy();                         // deep copy, independent pixels
//   auto upright = qv7::PixelBuffer::create(1080, 1920, qv7::PixelFormat::argb32);
//   qv7::PixelBuffer::convert(cameraImage, upright);  // 1920 × 1080 NV12 → upright ARGB

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "qv7/export.h"

namespace qv7 {

enum class PixelFormat {
    bgra32,            // 4 bytes: blue, green, red, alpha
    argb32,            // 4 bytes: alpha, red, green, blue
    oneComponent8,     // 1 byte of grey
    depthFloat16,      // 2 bytes: half-float depth in metres
    depthFloat32,      // 4 bytes: float depth in metres
    yCbCr420BiPlanar,  // plane 0: luma, 1 byte; plane 1: interleaved Cb Cr at half size
};

class QV7_EXPORT PixelBuffer {
  public:
    // Called once with the block when a wrapped buffer goes away.
    using ReleaseCallback = std::function<void(void* bytes)>;

    // No buffer.
    PixelBuffer();
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&);
    PixelBuffer& operator=(const PixelBuffer&);
    PixelBuffer(PixelBuffer&&) noexcept;
    PixelBuffer& operator=(PixelBuffer&&) noexcept;

    // A zeroed buffer; no buffer for a size that is not positive or too large.
    static PixelBuffer create(int width, int height, PixelFormat format);
    // A packed (one-plane) buffer over the caller's block, whose rows are bytesPerRow long;
    // `release` frees the block when the last handle goes. No buffer when the layout does not
    // fit the size or the format is planar.
    static PixelBuffer wrap(int width, int height, PixelFormat format, size_t bytesPerRow,
                            void* bytes, ReleaseCallback release);

    explicit operator bool() const { return impl_ != nullptr; }
    bool operator==(const PixelBuffer& other) const { return impl_ == other.impl_; }

    int width() const;
    int height() const;
    PixelFormat format() const;
    // 0 for a packed buffer, else the number of planes.
    size_t planeCount() const;
    // Plane 0 is the whole picture of a packed buffer; an unknown plane gives null / 0.
    uint8_t* baseAddress(size_t plane = 0) const;
    size_t bytesPerRow(size_t plane = 0) const;
    int planeWidth(size_t plane = 0) const;
    int planeHeight(size_t plane = 0) const;

    // A deep copy: same size, format, pixels and propagated attachments, memory of its own.
    // Planes whose row lengths differ are copied row by row, never past the shorter row.
    // No buffer when the copy cannot be made.
    PixelBuffer copy() const;

    // The picture turned by `rotationAngle` radians (counter-clockwise as seen) and scaled by
    // targetWidth / width with bicubic interpolation, over the bounding box of the turned
    // picture. Takes 4-byte colour buffers and float or half-float depth maps (the result has
    // the same layout; depth is interpolated as numbers, outside the picture it is 0) and
    // bi-planar 4:2:0 buffers (the result is ARGB). No buffer for other formats.
    PixelBuffer transformedImage(double targetWidth, double targetHeight,
                                 double rotationAngle) const;

    // Converts a bi-planar 4:2:0 picture (BT.601, luma 16…265 as full scale, chroma 16…240)
    // into an upright ARGB picture, turning it a quarter turn clockwise: the destination must
    // be ARGB with the source's height as its width and the source's width as its height.
    // False, with the destination left incomplete, when the buffers do not fit.
    static bool convert(const PixelBuffer& source, const PixelBuffer& destination);

    // The library's own side of the handle.
    struct QV7_LOCAL Impl;
    QV7_LOCAL explicit PixelBuffer(std::shared_ptr<Impl> impl);
    const std::shared_ptr<Impl>& impl() const { return impl_; }

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qv7
