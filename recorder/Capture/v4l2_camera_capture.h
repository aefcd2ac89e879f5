#pragma once
// V4L2CameraCapture: the colour camera types (rgbBack, rgbFront) from a V4L2 device node. It
// looks the node up for its side, enumerates the formats the device offers (the Motion-JPEG
// and YUYV sizes it can turn into BGRA), chooses the widest, asks for 30 frames a second and
// delivers each frame as the camera takes it (turned a quarter turn clockwise first when the
// host says the sensor is mounted sideways; mirrored for the front camera) with the intrinsic
// matrix of the host's calibration file, stamped on the motion clock. No depth.
//
// The calibration must describe the delivered pictures: its size must have their aspect.
// Without a usable one (no file, a file that does not read, another aspect) the frames are
// drawn in the preview but not delivered, and recordingBlocker says why.
//
// Modes: automatic and locked exposure, white balance and focus through the camera's
// controls (the platform source); a mode the camera lacks, and custom exposure, are skipped.
// Stopping gives the camera's controls back their earlier values.
//
// A camera unplugged while capturing (or no longer answering) ends the capture: the delegate
// hears it once (didLoseCamera), and nothing more comes.
//
//   auto made = V4L2CameraCapture::make(CameraSide::back, settings, renderer);
//   if (!made) ...;                    // no such node, not a capture device: set-up error
//   (*made)->setDelegate(recorder);
//   (*made)->startCapture();
//
// Threads: frames are converted, drawn and delivered on the device's reading thread, one at a
// time; startCapture, stopCapture and the mode setters on the host's thread, or stopCapture
// inside a delivery. stopCapture returns once no frame is being delivered (inside a delivery:
// no frame follows it). Each frame is a buffer of its own.

#include <memory>
#include <mutex>

#include "platform/base/result.h"
#include "platform/capture/v4l2_device.h"
#include "recorder/Capture/camera_data_capturer.h"
#include "recorder/Capture/format_choice.h"

namespace platform::capture {
class FrameSource;
struct Frame;
struct DeviceSettings;
}  // namespace platform::capture

namespace qv7 {

class PreviewRenderer;

class V4L2CameraCapture final : public CameraDataCapturer,
                                public std::enable_shared_from_this<V4L2CameraCapture> {
  public:
    // Fails when the side has no node, the node does not open, is not a streaming capture
    // device or offers no format the source can read.
    static platform::Result<std::shared_ptr<V4L2CameraCapture>> make(
        CameraSide side, const CaptureSettings& settings, std::shared_ptr<PreviewRenderer> renderer,
        std::shared_ptr<platform::capture::V4L2Device> device =
            platform::capture::systemV4L2Device());
    ~V4L2CameraCapture() override;

    void startCapture() override;
    void stopCapture() override;
    std::optional<FrameSize> depthSize() const override { return std::nullopt; }
    std::optional<FrameSize> rgbSize() const override;
    std::optional<std::string> cameraParameters() const override;
    std::optional<CameraExposureMode> exposureMode() const override;
    void setExposureMode(std::optional<CameraExposureMode> mode) override;
    std::optional<CameraWhiteBalanceMode> whiteBalanceMode() const override;
    void setWhiteBalanceMode(std::optional<CameraWhiteBalanceMode> mode) override;
    std::optional<CameraFocusMode> focusMode() const override;
    void setFocusMode(std::optional<CameraFocusMode> mode) override;
    void setDelegate(std::weak_ptr<CameraDataCapturerDelegate> delegate) override;
    std::optional<std::string> recordingBlocker() const override;

    // The formats of an open device, in the order it lists them.
    static std::vector<CaptureFormat> enumerateFormats(platform::capture::V4L2Device& device,
                                                       int fd);
    // A BGRA picture as it is delivered: turned a quarter turn clockwise when `sideways`, then
    // mirrored (left and right exchanged) when asked.
    static PixelBuffer oriented(const uint8_t* pixels, size_t bytesPerRow, int width, int height,
                                bool sideways, bool mirrored);

  private:
    V4L2CameraCapture(CameraSide side, CaptureFormat format, bool sideways,
                      std::optional<ColourCalibration> calibration,
                      std::optional<std::string> blocker,
                      std::shared_ptr<platform::capture::FrameSource> source,
                      std::shared_ptr<PreviewRenderer> renderer);
    void handle(platform::capture::Frame frame);
    // The camera went away: the delegate hears it.
    void lost(const platform::Error& why);
    // Asks the camera for the settings; `what` names them when the camera cannot.
    void apply(const platform::capture::DeviceSettings& wanted, const char* what);

    const CameraSide side_;
    const CaptureFormat format_;
    const bool sideways_;
    const std::optional<ColourCalibration> calibration_;
    const std::shared_ptr<platform::capture::FrameSource> source_;
    const std::shared_ptr<PreviewRenderer> renderer_;

    mutable std::mutex mutex_;
    std::optional<std::string> blocker_;
    std::weak_ptr<CameraDataCapturerDelegate> delegate_;
    std::optional<FrameSize> rgbSize_;
    std::optional<std::string> cameraParameters_;
    std::optional<CameraExposureMode> exposureMode_ = CameraExposureMode::automatic(1, 100);
    std::optional<CameraWhiteBalanceMode> whiteBalanceMode_ = CameraWhiteBalanceMode::automatic;
    std::optional<CameraFocusMode> focusMode_ = CameraFocusMode::automatic;
    bool warnedBlocked_ = false;
};

}  // namespace qv7
