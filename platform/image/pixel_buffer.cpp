/*
 * Sizes, allocates and wraps pixel buffers, and keeps their thread-shared attachments. Both create
 * paths meet in allocate(), which works out each plane's padded row length, takes one
 * 64-byte-aligned block for all planes, and then points each plane at its slice of that block.
 * wrap() adds no memory of its own: it records the caller's block and release callback, and the
 * destructor calls that callback. The pixels have no lock, but every read or write of the
 * attachment map holds attachmentsMutex_.
 */
#include "platform/image/pixel_buffer.h"

#include <cstring>
#include <new>

namespace platform::image {

namespace {

constexpr size_t kRowAlignment = 64;
// Keeps every size computation far from overflow and every buffer addressable by OpenCV.
constexpr int kMaxSide = 1 << 15;

// Rounds up to the next multiple of 64. For example, 100 bytes become (100 + 63) / 64 × 64 = 128;
// 0 stays 0, and 64 stays 64.
size_t alignedRow(size_t bytes) {
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

bool validSize(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

}  // namespace

// Planar NV12 gives 0. Callers such as isValid() and wrap() use that 0 to reject planar formats.
size_t bytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::bgra32:
        case PixelFormat::argb32:
        case PixelFormat::rgba32:
        case PixelFormat::depthFloat32:
            return 4;
        case PixelFormat::oneComponent8:
            return 1;
        case PixelFormat::depthFloat16:
            return 2;
        case PixelFormat::yCbCr420BiPlanar:
            return 0;
    }
    return 0;
}

// Returns a four-character tag for logs, or "?" for a value outside the enum.
const char* pixelFormatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::bgra32:
            return "BGRA";
        case PixelFormat::argb32:
            return "ARGB";
        case PixelFormat::rgba32:
            return "RGBA";
        case PixelFormat::oneComponent8:
            return "L008";
        case PixelFormat::depthFloat16:
            return "hdep";
        case PixelFormat::depthFloat32:
            return "fdep";
        case PixelFormat::yCbCr420BiPlanar:
            return "420f";
    }
    return "?";
}

PixelBuffer::PixelBuffer(Token, int width, int height, PixelFormat format, Attributes attributes)
    : width_(width), height_(height), format_(format), attributes_(std::move(attributes)) {}

// Memory from the aligned operator new[] must be released by the aligned operator delete[] with
// the same alignment. unique_ptr's default deleter would not do that.
void PixelBuffer::FreeAligned::operator()(uint8_t* bytes) const {
    ::operator delete[](bytes, std::align_val_t(kRowAlignment));
}

// Takes plane 0 only. For an NV12 buffer, the view's format has no per-pixel size, so isValid()
// returns false.
PixelView PixelView::of(const PixelBuffer& buffer) {
    return {buffer.baseAddress(), buffer.width(),  buffer.height(),
            buffer.bytesPerRow(), buffer.format(), false};
}

// A width×pixel size shorter than the row is allowed, because padded rows are valid. A planar
// format fails here because bytesPerPixel is 0.
bool PixelView::isValid() const {
    const size_t pixelBytes = bytesPerPixel(format);
    return bytes != nullptr && width > 0 && height > 0 && pixelBytes > 0 &&
           bytesPerRow >= static_cast<size_t>(width) * pixelBytes;
}

// Only wrapped buffers with a callback release anything here. The owned_ block is freed by its
// deleter.
PixelBuffer::~PixelBuffer() {
    if (release_) release_(external_);
}

PixelBufferPtr PixelBuffer::create(int width, int height, PixelFormat format,
                                   const Attributes& attributes) {
    return allocate(width, height, format, attributes, true);
}

PixelBufferPtr PixelBuffer::createUncleared(int width, int height, PixelFormat format,
                                            const Attributes& attributes) {
    return allocate(width, height, format, attributes, false);
}

// On a failed allocation the half-built buffer is dropped. Its release_ is empty, so the
// destructor does nothing extra.
PixelBufferPtr PixelBuffer::allocate(int width, int height, PixelFormat format,
                                     const Attributes& attributes, bool cleared) {
    if (!validSize(width, height)) return nullptr;
    auto buffer = std::make_shared<PixelBuffer>(Token{}, width, height, format, attributes);
    if (format == PixelFormat::yCbCr420BiPlanar) {
        // The chroma plane rounds up for odd sizes, and each chroma row holds a Cb and Cr byte per
        // sample. For 5×3, luma rows are alignedRow(5) = 64 over 3 rows, and chroma is 3×2 with
        // rows of alignedRow(6) = 64. That gives 320 bytes in total.
        const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
        buffer->planar_ = true;
        buffer->planes_ = {
            {nullptr, alignedRow(static_cast<size_t>(width)), width, height},
            {nullptr, alignedRow(static_cast<size_t>(chromaWidth) * 2), chromaWidth, chromaHeight}};
    } else {
        buffer->planes_ = {{nullptr, alignedRow(static_cast<size_t>(width) * bytesPerPixel(format)),
                            width, height}};
    }
    size_t total = 0;
    for (const auto& plane : buffer->planes_)
        total += plane.bytesPerRow * static_cast<size_t>(plane.height);
    // The nothrow form returns null instead of throwing, so an allocation that is too large gives
    // no buffer.
    buffer->owned_.reset(static_cast<uint8_t*>(
        ::operator new[](total, std::align_val_t(kRowAlignment), std::nothrow)));
    if (!buffer->owned_) return nullptr;
    if (cleared) std::memset(buffer->owned_.get(), 0, total);
    // The planes sit back to back in the single block, in plane order. Each start stays 64-aligned
    // because every row length is a multiple of 64.
    size_t offset = 0;
    for (auto& plane : buffer->planes_) {
        plane.bytes = buffer->owned_.get() + offset;
        offset += plane.bytesPerRow * static_cast<size_t>(plane.height);
    }
    return buffer;
}

// Only packed formats are accepted, and a single plane covers the caller's rows as given. planar_
// stays false, so planeCount() reports 0.
PixelBufferPtr PixelBuffer::wrap(int width, int height, PixelFormat format, size_t bytesPerRow,
                                 void* bytes, ReleaseCallback release,
                                 const Attributes& attributes) {
    const size_t pixelBytes = bytesPerPixel(format);
    if (!validSize(width, height) || pixelBytes == 0 || bytes == nullptr ||
        bytesPerRow < static_cast<size_t>(width) * pixelBytes) {
        return nullptr;
    }
    auto buffer = std::make_shared<PixelBuffer>(Token{}, width, height, format, attributes);
    buffer->planes_ = {{static_cast<uint8_t*>(bytes), bytesPerRow, width, height}};
    buffer->external_ = bytes;
    buffer->release_ = std::move(release);
    return buffer;
}

uint8_t* PixelBuffer::baseAddress(size_t plane) {
    return plane < planes_.size() ? planes_[plane].bytes : nullptr;
}
const uint8_t* PixelBuffer::baseAddress(size_t plane) const {
    return plane < planes_.size() ? planes_[plane].bytes : nullptr;
}
size_t PixelBuffer::bytesPerRow(size_t plane) const {
    return plane < planes_.size() ? planes_[plane].bytesPerRow : 0;
}
int PixelBuffer::planeWidth(size_t plane) const {
    return plane < planes_.size() ? planes_[plane].width : 0;
}
int PixelBuffer::planeHeight(size_t plane) const {
    return plane < planes_.size() ? planes_[plane].height : 0;
}

// Repeats the sum made in allocate(). For a wrapped buffer this is the caller's bytesPerRow ×
// height.
size_t PixelBuffer::dataSize() const {
    size_t total = 0;
    for (const auto& plane : planes_)
        total += plane.bytesPerRow * static_cast<size_t>(plane.height);
    return total;
}

// Replaces both the value and the propagates flag of an existing key.
void PixelBuffer::setAttachment(const std::string& key, AttachmentValue value, bool propagates) {
    std::lock_guard lock(attachmentsMutex_);
    attachments_[key] = Attachment{std::move(value), propagates};
}

// Returns a copy made under the lock, so the caller keeps it after another thread changes the map.
std::optional<AttachmentValue> PixelBuffer::attachment(const std::string& key) const {
    std::lock_guard lock(attachmentsMutex_);
    auto found = attachments_.find(key);
    if (found == attachments_.end()) return std::nullopt;
    return found->second.value;
}

void PixelBuffer::removeAllAttachments() {
    std::lock_guard lock(attachmentsMutex_);
    attachments_.clear();
}

// Builds a fresh map holding only the attachments flagged to propagate.
Attributes PixelBuffer::propagatedAttachments() const {
    std::lock_guard lock(attachmentsMutex_);
    Attributes result;
    for (const auto& [key, attachment] : attachments_) {
        if (attachment.propagates) result[key] = attachment.value;
    }
    return result;
}

}  // namespace platform::image
