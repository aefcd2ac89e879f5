#pragma once
// PacedCapturer: the common part of the recorder's own capture sources (the synthetic and the
// replay source). A delivery thread of its own ("com.qubo.depthSampler.queue") asks the source
// for one frame after another and hands each to the delegate; in real time it waits until each
// frame's time has come, otherwise frames follow each other at once (tests, tools). Every
// frame is stamped on the motion clock, the clock the sensor records use, so frames and
// motion records of a sequence share one timeline. Each frame is a new buffer; nothing
// delivered is written again.
//
// Each frame is drawn into the preview (when a renderer is set) before it is delivered.
// The first frame sets the sizes and the camera parameters; stopCapture ends the thread and
// returns once the last delivery has returned. Stopping (or destroying the source) from the
// delivery thread itself, inside a delivery, lets the thread go instead: it delivers nothing
// more and ends, touching nothing of the source, as soon as that delivery returns. The modes
// are kept and reported; they change nothing in these sources.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "recorder/Capture/camera_data_capturer.h"

namespace qv7 {

class PreviewRenderer;

struct CapturedFrame {
    PixelBuffer rgb;
    PixelBuffer depth;
    Matrix3x3 intrinsic{};
};

class PacedCapturer : public CameraDataCapturer {
  public:
    using Clock = std::function<double()>;  // seconds on the motion clock
    struct Pacing {
        bool realTime = true;
        Clock clock;  // the motion clock when empty
    };

    explicit PacedCapturer(Pacing pacing);
    ~PacedCapturer() override;

    void startCapture() override;
    void stopCapture() override;
    std::optional<FrameSize> depthSize() const override;
    std::optional<FrameSize> rgbSize() const override;
    std::optional<std::string> cameraParameters() const override;
    std::optional<CameraExposureMode> exposureMode() const override;
    void setExposureMode(std::optional<CameraExposureMode> mode) override;
    std::optional<CameraWhiteBalanceMode> whiteBalanceMode() const override;
    void setWhiteBalanceMode(std::optional<CameraWhiteBalanceMode> mode) override;
    std::optional<CameraFocusMode> focusMode() const override;
    void setFocusMode(std::optional<CameraFocusMode> mode) override;
    void setDelegate(std::weak_ptr<CameraDataCapturerDelegate> delegate) override;
    // Draws every frame before it is delivered; set before startCapture.
    void setRenderer(std::shared_ptr<PreviewRenderer> renderer);

    // How many frames were delivered since the last start.
    int deliveredFrames() const { return delivered_; }
    // Blocks until the source has no more frames (a replay's end) or stopCapture.
    void waitUntilDone();

  protected:
    // The time of frame `index` after the start, in seconds; none when the source has no
    // frame with that index.
    virtual std::optional<double> frameOffset(int index) const = 0;
    // Makes frame `index`; none when it cannot be made (the delivery ends).
    virtual std::optional<CapturedFrame> makeFrame(int index) = 0;
    // The camera parameters text for the source's first frame, when it can be made.
    virtual std::optional<std::string> makeCameraParameters(const CapturedFrame& frame) = 0;

    // Stops the thread; subclasses call it first in their destructor.
    void stopDelivery();

  private:
    // One start's delivery thread and what it shares with the source. The thread owns it too,
    // so that a thread let go from inside a delivery still finds it after the source is gone.
    struct Delivery {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopping = false;
        bool done = false;
        // Stopped from inside a delivery: the source may be gone when that delivery returns.
        std::atomic<bool> letGo{false};
    };
    void run(double start, const std::shared_ptr<Delivery>& delivery);

    const Pacing pacing_;
    mutable std::mutex mutex_;
    std::thread thread_;
    std::shared_ptr<Delivery> delivery_;
    std::weak_ptr<CameraDataCapturerDelegate> delegate_;
    std::shared_ptr<PreviewRenderer> renderer_;
    std::optional<FrameSize> depthSize_;
    std::optional<FrameSize> rgbSize_;
    std::optional<std::string> cameraParameters_;
    std::optional<CameraExposureMode> exposureMode_ = CameraExposureMode::automatic(1, 100);
    std::optional<CameraWhiteBalanceMode> whiteBalanceMode_ = CameraWhiteBalanceMode::automatic;
    std::optional<CameraFocusMode> focusMode_ = CameraFocusMode::automatic;
    std::atomic<int> delivered_{0};
};

}  // namespace qv7
