#pragma once
// CameraControlsModel: what the camera screen's buttons do, apart from the views. A shot with
// the timer off arms a capture at once; with a timer it starts the countdown, which arms the
// capture at its end. The shot button is disabled from the arming until the capture answers on
// the main loop, with a photo (handed to the delegate) or without one (a dropped frame: the
// button comes back so the user can try again). The controls are hidden while a countdown
// runs. A countdown still running when the screen goes is cancelled: it would otherwise take an
// unexpected photo after the next start.
//
// Threads: main loop only; the capture's answer may come on any thread and is moved there.

#include <functional>
#include <memory>
#include <optional>

#include "app/capture/capture_delegates.h"
#include "app/capture/countdown.h"
#include "app/capture/photo_capture.h"
#include "platform/reactive/published.h"

namespace korvane {

class CameraControlsModel : public std::enable_shared_from_this<CameraControlsModel> {
  public:
    // Arms one capture; the completion runs exactly once, on any thread.
    using ArmCapture = std::function<void(PhotoCapture::Completion)>;

    static std::shared_ptr<CameraControlsModel> make(ArmCapture armCapture);

    void setDelegate(std::weak_ptr<CameraViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    bool hasDelegate() const { return !delegate_.expired(); }
    // Without a delegate a photo ends the camera's run: this is called after it (any thread).
    void setStopCapture(std::function<void()> stop) { stopCapture_ = std::move(stop); }

    TimerButtonMode timerMode() const { return timerMode_.get(); }
    platform::reactive::Publisher<TimerButtonMode> timerModePublisher() const {
        return timerMode_.publisher();
    }
    platform::capture::FlashMode flashMode() const { return flashMode_.get(); }
    platform::reactive::Publisher<platform::capture::FlashMode> flashModePublisher() const {
        return flashMode_.publisher();
    }
    bool shotEnabled() const { return shotEnabled_.get(); }
    platform::reactive::Publisher<bool> shotEnabledPublisher() const {
        return shotEnabled_.publisher();
    }
    Countdown& countdown() { return countdown_; }
    // Where the countdown animation starts: 0 for ten seconds, 0.5 for five.
    double countdownAnimationStart() const { return 1.0 - seconds(timerMode()) / 10.0; }

    void tapShot();
    void tapTimer() { timerMode_.set(next(timerMode_.get())); }
    void tapFlash() { flashMode_.set(nextFlashMode(flashMode_.get())); }
    void setFlashMode(platform::capture::FlashMode mode) { flashMode_.set(mode); }
    // The screen went: a running countdown ends without a photo.
    void screenDidDisappear() { countdown_.cancel(); }

  private:
    explicit CameraControlsModel(ArmCapture armCapture) : armCapture_(std::move(armCapture)) {}
    void requestCapture();
    void handleCapturedPhoto(std::optional<PhotoWithParams> photo);

    ArmCapture armCapture_;
    std::function<void()> stopCapture_;
    std::weak_ptr<CameraViewControllerDelegate> delegate_;
    platform::reactive::Published<TimerButtonMode> timerMode_{TimerButtonMode::off};
    platform::reactive::Published<platform::capture::FlashMode> flashMode_{
        platform::capture::FlashMode::off};
    platform::reactive::Published<bool> shotEnabled_{true};
    Countdown countdown_;
};

}  // namespace korvane
