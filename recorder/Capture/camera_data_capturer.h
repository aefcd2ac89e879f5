#pragma once
// The contract between the recorder and a capture source. A source delivers every frame it
// captures to its delegate on its own delivery thread: a colour picture, a depth map when it
// captures depth, and the frame's Attachments (its time on the motion clock and the colour
// camera's intrinsic matrix). A source reports only what it really delivers: sizes and camera
// parameters are none until the first frame has produced them.
//
// Threads: startCapture, stopCapture and the mode setters on the host's thread; stopCapture
// returns once no frame is being delivered any more, so what it leaves (sizes, camera
// parameters) can be read at once. Deliveries never overlap. stopCapture (and letting the
// source go) is also allowed inside a delivery, on the delivery thread: no frame follows.
// A source whose camera can go away (a V4L2 camera unplugged) says so through didLoseCamera
// instead of falling silent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qv7/pixel_buffer.h"
#include "qv7/types.h"
#include "recorder/ScanStorage/data_storers.h"

namespace qv7 {

enum class CameraSide { front, back };

// Exposure: automatic with a longest exposure of value/timescale seconds, a fixed exposure
// of value/timescale seconds at an ISO, or locked.
struct CameraExposureMode {
    enum class Kind { automatic, custom, locked };
    Kind kind = Kind::automatic;
    int64_t value = 1;
    int32_t timescale = 100;
    float iso = 0;

    static CameraExposureMode automatic(int64_t value, int32_t timescale) {
        return {Kind::automatic, value, timescale, 0};
    }
    static CameraExposureMode custom(int64_t value, int32_t timescale, float iso) {
        return {Kind::custom, value, timescale, iso};
    }
    static CameraExposureMode locked() { return {Kind::locked, 0, 0, 0}; }
    bool operator==(const CameraExposureMode&) const = default;
};
enum class CameraWhiteBalanceMode { locked, automatic };
enum class CameraFocusMode { locked, automatic };

// Makes frame attachments; only the library does.
struct AttachmentsMaker {
    static Attachments make(double timestamp, const Matrix3x3& intrinsic) {
        return Attachments(timestamp, intrinsic);
    }
};

class CameraDataCapturer;

class CameraDataCapturerDelegate {
  public:
    virtual ~CameraDataCapturerDelegate() = default;
    // `rgb` or `depth` may be "no buffer". The buffers are the delegate's to keep: a source
    // never writes into a buffer it has delivered.
    virtual void didCapture(const PixelBuffer& rgb, const PixelBuffer& depth,
                            const Attachments& attachments) = 0;
    // The camera went away (unplugged, or it stopped answering) while `source` captured: no
    // frame follows. Once, on the delivery thread; `reason` is for the log. The source is as
    // if stopped; stopCapture may still be called, from here too.
    virtual void didLoseCamera(CameraDataCapturer& /*source*/, const std::string& /*reason*/) {}
};

class CameraDataCapturer {
  public:
    virtual ~CameraDataCapturer() = default;
    virtual void startCapture() = 0;
    virtual void stopCapture() = 0;
    // The sizes of the delivered frames, once known: portrait (width below height) for the
    // phone-style sources; a V4L2 camera mounted upright delivers landscape frames.
    virtual std::optional<FrameSize> depthSize() const = 0;
    virtual std::optional<FrameSize> rgbSize() const = 0;
    // The "camera_parameters.json" text, once the first frame has produced it.
    virtual std::optional<std::string> cameraParameters() const = 0;

    virtual std::optional<CameraExposureMode> exposureMode() const = 0;
    virtual void setExposureMode(std::optional<CameraExposureMode> mode) = 0;
    virtual std::optional<CameraWhiteBalanceMode> whiteBalanceMode() const = 0;
    virtual void setWhiteBalanceMode(std::optional<CameraWhiteBalanceMode> mode) = 0;
    virtual std::optional<CameraFocusMode> focusMode() const = 0;
    virtual void setFocusMode(std::optional<CameraFocusMode> mode) = 0;

    // Kept without owning it.
    virtual void setDelegate(std::weak_ptr<CameraDataCapturerDelegate> delegate) = 0;

    // Why the source's frames cannot be recorded (it draws them in the preview but delivers
    // none), or none when they can. Known once the source is made.
    virtual std::optional<std::string> recordingBlocker() const { return std::nullopt; }
};

}  // namespace qv7
