#pragma once
// What the capture tests take from a source: every frame it delivers, with the frame's time and
// intrinsic matrix, and the half-precision depth values they read back.

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "recorder/Capture/camera_data_capturer.h"

namespace qv7::test {

// An IEEE half-precision value as a float (subnormals read as zero).
inline float halfToFloat(uint16_t half) {
    const uint32_t sign = (half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    uint32_t bits = exponent == 0 ? sign : sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

struct DeliveredFrame {
    PixelBuffer rgb, depth;
    double timestamp = 0;
    Matrix3x3 intrinsic{};
};

// Keeps every frame a source delivers, in order; deliveries come on the source's thread.
class FrameCollector final : public CameraDataCapturerDelegate {
  public:
    void didCapture(const PixelBuffer& rgb, const PixelBuffer& depth,
                    const Attachments& attachments) override {
        std::lock_guard lock(mutex);
        frames.push_back({rgb, depth, attachments.timestamp(), attachments.intrinsic()});
    }
    std::mutex mutex;
    std::vector<DeliveredFrame> frames;
};

}  // namespace qv7::test
