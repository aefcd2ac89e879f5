#include "app/capture/camera_controls_model.h"

#include "app/core/logger.h"
#include "platform/dispatch/main_loop.h"

namespace korvane {

std::shared_ptr<CameraControlsModel> CameraControlsModel::make(ArmCapture armCapture) {
    return std::shared_ptr<CameraControlsModel>(new CameraControlsModel(std::move(armCapture)));
}

void CameraControlsModel::tapShot() {
    const TimerButtonMode mode = timerMode();
    if (mode == TimerButtonMode::off) {
        requestCapture();
        return;
    }
    std::weak_ptr<CameraControlsModel> weak = weak_from_this();
    countdown_.start(seconds(mode), 1.0, [weak] {
        if (auto self = weak.lock()) self->requestCapture();
    });
}

void CameraControlsModel::requestCapture() {
    shotEnabled_.set(false);
    std::weak_ptr<CameraControlsModel> weak = weak_from_this();
    armCapture_([weak](std::optional<PhotoWithParams> photo) {
        auto self = weak.lock();
        if (!self) return;
        if (photo && self->delegate_.expired() && self->stopCapture_) self->stopCapture_();
        platform::dispatch::mainQueue()->async(
            [self, photo = std::move(photo)] { self->handleCapturedPhoto(photo); });
    });
}

void CameraControlsModel::handleCapturedPhoto(std::optional<PhotoWithParams> photo) {
    shotEnabled_.set(true);
    if (!photo) {
        KLOG_INFO("Camera: the shot gave no photo; the shot button is back");
        return;
    }
    if (auto delegate = delegate_.lock()) delegate->didCapture(*photo);
}

}  // namespace korvane
