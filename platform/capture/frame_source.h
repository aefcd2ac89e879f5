#pragma once
// FrameSource: the backend behind a capture device (a V4L2 camera, a video file, a script).
// A running source hands each frame to its sink on the source's own thread.

#include <functional>
#include <optional>

#include "platform/base/result.h"
#include "platform/capture/types.h"
#include "platform/image/pixel_buffer.h"

namespace platform::capture {

// One frame as the backend made it: BGRA colour in the sensor's orientation, optional depth.
struct Frame {
    image::PixelBufferPtr image;  // BGRA
    MediaTime presentationTime;
    bool videoDropped = false;
    DroppedReason videoDroppedReason = DroppedReason::none;
    image::PixelBufferPtr depth;  // depthFloat16 or depthFloat32; null when the frame has none
    std::optional<CameraCalibrationData> depthCalibration;  // overrides the profile's
    bool depthDropped = false;
    DroppedReason depthDroppedReason = DroppedReason::none;
};

using FrameSink = std::function<void(Frame)>;
// Why a running source ended by itself: its device went away, or stopped answering.
using EndSink = std::function<void(const Error&)>;

// Device settings as the app asked for them; the backend applies what it can.
struct DeviceSettings {
    std::optional<WhiteBalanceMode> whiteBalanceMode;
    std::optional<ExposureMode> exposureMode;
    std::optional<FocusMode> focusMode;
    std::optional<MediaTime> activeMaxExposureDuration;
    bool operator==(const DeviceSettings&) const = default;
};

// Which of the settings the backend could carry out.
struct AppliedSettings {
    bool whiteBalanceMode = false;
    bool exposureMode = false;
    bool focusMode = false;
    bool activeMaxExposureDuration = false;
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;

    // Starts delivering frames to the sink; a second start replaces the sink.
    virtual Status start(FrameSink sink) = 0;
    // Stops delivering; no sink call starts after stop returns. Any thread, the sink's included,
    // and the last owner may let the source go there too (a session held by its own frame
    // handling): a source's thread cannot wait for itself, so it is let go, delivers nothing
    // more and ends by itself once the sink returns, touching nothing of the source.
    virtual void stop() = 0;
    // Whom a running source tells when it ends by itself (its device went away or stopped
    // answering): once, on the source's thread, after its last frame; the source then delivers
    // nothing until it is started again, and may be stopped (from the end sink too) as ever.
    // Set it before start. Sources that cannot end by themselves never call it.
    virtual void setEndSink(EndSink) {}

    // Configuration: lock may fail (the device is busy); the modes report support.
    virtual Status lockForConfiguration() { return {}; }
    virtual bool supportsWhiteBalanceMode(WhiteBalanceMode) const { return false; }
    virtual bool supportsExposureMode(ExposureMode) const { return false; }
    virtual bool supportsFocusMode(FocusMode) const { return false; }
    virtual AppliedSettings apply(const DeviceSettings&) { return {}; }
    virtual bool hasFlash() const { return false; }
};

}  // namespace platform::capture
