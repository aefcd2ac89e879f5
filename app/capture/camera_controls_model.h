#pragma once
// CameraControlsModel: what the camera screen's buttons do, apart from the views. A shot with
// the timer off arms a capture at once; with a timer it starts the countdown, which arms the
// capture at its end. The shot button is disabled from the arming until the capture answers on
// the main loop, with a photo (handed to the delegate) or without one (a dropped frame: the
// button comes back so the user can try again). The controls are hidden while a countdown
// runs. A countdown still running when the screen goes is cancelled: it would otherwise take an
// unexpected photo after the next start.
//
// A capture that gets no answer within kCaptureBound (a camera that sends no frames) is
// cancelled: the shot button comes back and `message` says the camera gave no picture; a late
// answer to it is ignored. The bound runs on the main loop's timers (tests step it with
// platform::dispatch::ManualTime). The message clears at the next shot.
//
// Threads: main loop only; the capture's answer may come on any thread and is moved there.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/capture/capture_delegates.h"
#include "app/capture/countdown.h"
#include "app/capture/photo_capture.h"
#include "platform/dispatch/timer.h"
#include "platform/reactive/published.h"

namespace korvane {

class CameraControlsModel : public std::enable_shared_from_this<CameraControlsModel> {
  public:
    // Arms one capture; the completion runs exactly once, on any thread.
    using ArmCapture = std::function<void(PhotoCapture::Completion)>;

    // How long an armed capture may wait for its frame.
    static constexpr std::chrono::seconds kCaptureBound{5};

    static std::shared_ptr<CameraControlsModel> make(ArmCapture armCapture);
    ~CameraControlsModel();

    void setDelegate(std::weak_ptr<CameraViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    bool hasDelegate() const { return !delegate_.expired(); }
    // Without a delegate a photo ends the camera's run: this is called after it (any thread).
    void setStopCapture(std::function<void()> stop) { stopCapture_ = std::move(stop); }
    // Disarms the engine's armed capture when the bound runs out.
    void setCancelCapture(std::function<void(const std::string& reason)> cancel) {
        cancelCapture_ = std::move(cancel);
    }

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
    // What the screen tells the user about the last shot; none when all went well.
    std::optional<std::string> message() const { return message_.get(); }
    platform::reactive::Publisher<std::optional<std::string>> messagePublisher() const {
        return message_.publisher();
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
    void handleCapturedPhoto(uint64_t capture, std::optional<PhotoWithParams> photo);
    void captureTimedOut(uint64_t capture);
    // The camera's answer, on any thread; handled on the main loop.
    void photoTaken(uint64_t capture, std::optional<PhotoWithParams> photo);

    ArmCapture armCapture_;
    std::function<void()> stopCapture_;
    std::function<void(const std::string&)> cancelCapture_;
    uint64_t captureNumber_ = 0;              // of the last armed capture
    std::optional<uint64_t> pendingCapture_;  // armed and not yet answered
    std::unique_ptr<platform::dispatch::Timer> captureBound_;
    platform::reactive::Published<std::optional<std::string>> message_;
    std::weak_ptr<CameraViewControllerDelegate> delegate_;
    platform::reactive::Published<TimerButtonMode> timerMode_{TimerButtonMode::off};
    platform::reactive::Published<platform::capture::FlashMode> flashMode_{
        platform::capture::FlashMode::off};
    platform::reactive::Published<bool> shotEnabled_{true};
    Countdown countdown_;
};

}  // namespace korvane
