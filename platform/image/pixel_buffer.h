#pragma once
// PixelBuffer: a picture in memory as the camera, the renderer, the models and the movie
// writer exchange it: a pixel format, one or more planes with their row lengths, and
// attachments (named values that travel with the picture; those that propagate are carried
// over to copies). Buffers are shared (PixelBufferPtr); a null reference is "no buffer".
// PixelView: pixels someone else owns (a read-back block, a plane of a buffer), read only.
//
// Rows of the buffers made here start on 64-byte boundaries, as the video scalers prefer.
// The pixels are not locked: one writer fills a buffer before handing it on; attachments may
// be read and set from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/image/pixel_format.h"

namespace platform::image {

using AttachmentValue = std::variant<bool, double, std::string, std::vector<uint8_t>>;
using Attributes = std::map<std::string, AttachmentValue>;

// Creation attributes the platform knows.
inline constexpr const char* kMetalCompatibilityKey = "MetalCompatibility";
inline constexpr const char* kImageCompatibilityKey = "ImageCompatibility";
inline constexpr const char* kBitmapContextCompatibilityKey = "BitmapContextCompatibility";

class PixelBuffer;
using PixelBufferPtr = std::shared_ptr<PixelBuffer>;

// Packed pixels that another owner keeps alive while the view is used; read only.
struct PixelView {
    const uint8_t* bytes = nullptr;
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
    PixelFormat format = PixelFormat::bgra32;
    // Row 0 in memory is the bottom row (as read back from a GPU framebuffer).
    bool bottomUp = false;

    // Plane 0 of a packed buffer, top row first.
    static PixelView of(const PixelBuffer& buffer);
    // False for no pixels or rows shorter than the width.
    bool isValid() const;
    // Row y counted from the top, whichever way the rows lie in memory.
    const uint8_t* row(int y) const {
        return bytes + static_cast<size_t>(bottomUp ? height - 1 - y : y) * bytesPerRow;
    }
};

// The same to write into: rows top first.
struct MutablePixelView {
    uint8_t* bytes = nullptr;
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
    PixelFormat format = PixelFormat::bgra32;

    operator PixelView() const {
        return {bytes, width, height, bytesPerRow, format, false};
    }  // NOLINT
};

class PixelBuffer {
  public:
    // Called once with the block when the buffer goes away.
    using ReleaseCallback = std::function<void(void* bytes)>;

    // A zeroed buffer with rows padded to 64 bytes; none for a size that is not positive or
    // too large to address.
    static PixelBufferPtr create(int width, int height, PixelFormat format,
                                 const Attributes& attributes = {});
    // The same with the pixels left as the memory holds them, for a caller that writes every
    // one (a frame drawn whole): a large buffer then costs no pass over its memory.
    static PixelBufferPtr createUncleared(int width, int height, PixelFormat format,
                                          const Attributes& attributes = {});
    // A packed buffer over the caller's block, whose rows are bytesPerRow long; `release`
    // frees the block when the buffer goes away. None when the layout does not fit the size.
    static PixelBufferPtr wrap(int width, int height, PixelFormat format, size_t bytesPerRow,
                               void* bytes, ReleaseCallback release,
                               const Attributes& attributes = {});

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    // 0 for a packed buffer, else the number of planes.
    size_t planeCount() const { return planar_ ? planes_.size() : 0; }

    // Plane 0 is the whole image of a packed buffer. Out-of-range planes give null / 0.
    uint8_t* baseAddress(size_t plane = 0);
    const uint8_t* baseAddress(size_t plane = 0) const;
    size_t bytesPerRow(size_t plane = 0) const;
    int planeWidth(size_t plane = 0) const;
    int planeHeight(size_t plane = 0) const;
    size_t dataSize() const;
    // Row y of plane 0, top row first.
    uint8_t* row(int y) { return baseAddress() + static_cast<size_t>(y) * bytesPerRow(); }
    const uint8_t* row(int y) const {
        return baseAddress() + static_cast<size_t>(y) * bytesPerRow();
    }

    const Attributes& creationAttributes() const { return attributes_; }

    void setAttachment(const std::string& key, AttachmentValue value, bool propagates = true);
    std::optional<AttachmentValue> attachment(const std::string& key) const;
    // The attachments that propagate to copies.
    Attributes propagatedAttachments() const;
    // For a buffer that is used again (a pool's).
    void removeAllAttachments();

  private:
    struct Token {};

  public:
    // Made through create() and wrap() only.
    PixelBuffer(Token, int width, int height, PixelFormat format, Attributes attributes);

  private:
    static PixelBufferPtr allocate(int width, int height, PixelFormat format,
                                   const Attributes& attributes, bool cleared);
    struct Plane {
        uint8_t* bytes = nullptr;
        size_t bytesPerRow = 0;
        int width = 0;
        int height = 0;
    };
    struct Attachment {
        AttachmentValue value;
        bool propagates = true;
    };

    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::bgra32;
    bool planar_ = false;
    std::vector<Plane> planes_;
    struct FreeAligned {
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t[], FreeAligned> owned_;
    void* external_ = nullptr;
    ReleaseCallback release_;
    Attributes attributes_;
    mutable std::mutex attachmentsMutex_;
    std::map<std::string, Attachment> attachments_;
};

}  // namespace platform::image
