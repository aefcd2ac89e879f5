#pragma once
// PixelBuffer: a picture in memory as the camera, the renderer and the models exchange it:
// a pixel format, one or more planes with their row lengths, and attachments (named values
// that travel with the picture; those that propagate are carried over to copies).
// Buffers are shared (PixelBufferRef); a null reference is "no buffer".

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

namespace platform::image {

enum class PixelFormat {
    bgra32,            // 4 bytes: blue, green, red, alpha
    argb32,            // 4 bytes: alpha, red, green, blue
    oneComponent8,     // 1 byte of grey
    depthFloat16,      // 2 bytes: half-float depth in metres
    depthFloat32,      // 4 bytes: float depth in metres
    yCbCr420BiPlanar,  // plane 0: luma, 1 byte; plane 1: interleaved Cb Cr at half size
};

// Bytes of one pixel of a packed format; 0 for a planar format.
size_t bytesPerPixel(PixelFormat format);
const char* pixelFormatName(PixelFormat format);

using AttachmentValue = std::variant<bool, double, std::string, std::vector<uint8_t>>;
using Attributes = std::map<std::string, AttachmentValue>;

// Creation attributes the platform knows.
inline constexpr const char* kMetalCompatibilityKey = "MetalCompatibility";
inline constexpr const char* kImageCompatibilityKey = "ImageCompatibility";
inline constexpr const char* kBitmapContextCompatibilityKey = "BitmapContextCompatibility";

class PixelBuffer;
using PixelBufferRef = std::shared_ptr<PixelBuffer>;

class PixelBuffer {
  public:
    // Called once with the block when the buffer goes away.
    using ReleaseCallback = std::function<void(void* bytes)>;

    // A zeroed buffer with rows padded to 16 bytes; none for a size that is not positive or
    // too large to address.
    static PixelBufferRef create(int width, int height, PixelFormat format,
                                 const Attributes& attributes = {});
    // A packed buffer over the caller's block, whose rows are bytesPerRow long; `release`
    // frees the block when the buffer goes away. None when the layout does not fit the size.
    static PixelBufferRef wrap(int width, int height, PixelFormat format, size_t bytesPerRow,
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

    const Attributes& creationAttributes() const { return attributes_; }

    void setAttachment(const std::string& key, AttachmentValue value, bool propagates = true);
    std::optional<AttachmentValue> attachment(const std::string& key) const;
    // The attachments that propagate to copies.
    Attributes propagatedAttachments() const;

  private:
    struct Token {};

  public:
    // Made through create() and wrap() only.
    PixelBuffer(Token, int width, int height, PixelFormat format, Attributes attributes);

  private:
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
    std::vector<uint8_t> owned_;
    void* external_ = nullptr;
    ReleaseCallback release_;
    Attributes attributes_;
    mutable std::mutex attachmentsMutex_;
    std::map<std::string, Attachment> attachments_;
};

}  // namespace platform::image
