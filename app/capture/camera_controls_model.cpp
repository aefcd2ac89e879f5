/*
 * Runs a shot from the tap to the delegate. Each arming gets a number that both the bound timer
 * and the camera's answer carry. On the main loop, handleCapturedPhoto and captureTimedOut both
 * check that number against pendingCapture_: whichever sees its own number first clears it and
 * re-enables the shot button, and the other then returns without effect.
 */
#include "app/capture/camera_controls_model.h"

#include "app/core/logger.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/timer.h"
#include "platform/system/localized_strings.h"

namespace korvane {

std::shared_ptr<CameraControlsModel> CameraControlsModel::make(ArmCapture armCapture) {
    return std::shared_ptr<CameraControlsModel>(new CameraControlsModel(std::move(armCapture)));
}

CameraControlsModel::~CameraControlsModel() = default;

void CameraControlsModel::tapShot() {
    if (message_.get()) message_.set(std::nullopt);
    const TimerButtonMode mode = timerMode();
    if (mode == TimerButtonMode::off) {
        requestCapture();
        return;
    }
    // The countdown starts from 10 or 5 and ticks once a second. For example, sec5 publishes 4, 3,
    // 2 and 1, and on the fifth tick it calls requestCapture.
    countdown_.start(seconds(mode), 1.0,
                     platform::bindWeak(this, &CameraControlsModel::requestCapture));
}

void CameraControlsModel::requestCapture() {
    shotEnabled_.set(false);
    // An answer or timeout from an earlier arming, such as number 3 arriving after 4 was armed,
    // finds a different pending number and does nothing.
    const uint64_t capture = ++captureNumber_;
    pendingCapture_ = capture;
    captureBound_ = platform::dispatch::Timer::once(
        kCaptureBound, platform::bindWeak(this, &CameraControlsModel::captureTimedOut, capture));
    armCapture_(platform::bindWeak(this, &CameraControlsModel::photoTaken, capture));
}

void CameraControlsModel::photoTaken(uint64_t capture, std::optional<PhotoWithParams> photo) {
    // This runs on the camera's thread before the hop. With a photo and no live delegate, the
    // camera's run is stopped here.
    if (photo && delegate_.expired() && stopCapture_) stopCapture_();
    // The captured shared pointer keeps the model alive until the queued handler runs.
    platform::dispatch::mainQueue()->async(
        [self = shared_from_this(), capture, photo = std::move(photo)] {
            self->handleCapturedPhoto(capture, photo);
        });
}

void CameraControlsModel::handleCapturedPhoto(uint64_t capture,
                                              std::optional<PhotoWithParams> photo) {
    // An answer after the bound ran out belongs to a shot the user was already told about.
    if (pendingCapture_ != capture) return;
    // Clearing the pending number first makes a bound callback that is already queued return
    // early.
    pendingCapture_.reset();
    captureBound_.reset();
    shotEnabled_.set(true);
    if (!photo) {
        KLOG_INFO("Camera: the shot gave no photo; the shot button is back");
        return;
    }
    if (auto delegate = delegate_.lock()) delegate->didCapture(*photo);
}

void CameraControlsModel::captureTimedOut(uint64_t capture) {
    if (pendingCapture_ != capture) return;
    pendingCapture_.reset();
    captureBound_.reset();
    KLOG_INFO("Camera: no frame within " + std::to_string(kCaptureBound.count()) +
              " s of the shot; the shot button is back");
    // The engine is disarmed first, then the button and the message are published.
    if (cancelCapture_) cancelCapture_("no frame came within the capture bound");
    shotEnabled_.set(true);
    message_.set(platform::system::localized("cameraNoFrameMessage"));
}

}  // namespace korvane
