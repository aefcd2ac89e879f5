#include "recorder/Capture/paced_capturer.h"

#include <pthread.h>

#include <chrono>

#include "recorder/Preview/preview_renderers.h"
#include "recorder/Sensors/motion_sources.h"

namespace qv7 {

PacedCapturer::PacedCapturer(Pacing pacing) : pacing_(std::move(pacing)) {}

PacedCapturer::~PacedCapturer() {
    stopDelivery();
}

void PacedCapturer::startCapture() {
    stopDelivery();
    const double start = pacing_.clock ? pacing_.clock() : motionClockSeconds();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    running_ = true;
    delivered_ = 0;
    thread_ = std::thread([this, start] { run(start); });
}

void PacedCapturer::stopCapture() {
    stopDelivery();
}

void PacedCapturer::stopDelivery() {
    std::thread ending;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ending = std::move(thread_);
    }
    changed_.notify_all();
    if (ending.joinable() && ending.get_id() != std::this_thread::get_id()) ending.join();
    std::lock_guard lock(mutex_);
    running_ = false;
    changed_.notify_all();
}

void PacedCapturer::waitUntilDone() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !running_; });
}

void PacedCapturer::run(double start) {
    pthread_setname_np(pthread_self(), "qv7.capture");
    for (int index = 0;; ++index) {
        auto offset = frameOffset(index);
        if (!offset) break;
        const double due = start + *offset;
        {
            std::unique_lock lock(mutex_);
            if (pacing_.realTime) {
                const double now = pacing_.clock ? pacing_.clock() : motionClockSeconds();
                if (due > now) {
                    changed_.wait_for(lock, std::chrono::duration<double>(due - now),
                                      [&] { return stopping_; });
                }
            }
            if (stopping_) break;
        }
        auto frame = makeFrame(index);
        if (!frame) break;
        std::shared_ptr<CameraDataCapturerDelegate> delegate;
        std::shared_ptr<PreviewRenderer> renderer;
        {
            std::lock_guard lock(mutex_);
            renderer = renderer_;
            if (frame->rgb)
                rgbSize_ = FrameSize{
                    static_cast<double>(std::min(frame->rgb.width(), frame->rgb.height())),
                    static_cast<double>(std::max(frame->rgb.width(), frame->rgb.height()))};
            if (frame->depth)
                depthSize_ = FrameSize{
                    static_cast<double>(std::min(frame->depth.width(), frame->depth.height())),
                    static_cast<double>(std::max(frame->depth.width(), frame->depth.height()))};
            delegate = delegate_.lock();
        }
        if (!cameraParameters()) {
            if (auto text = makeCameraParameters(*frame)) {
                std::lock_guard lock(mutex_);
                cameraParameters_ = std::move(text);
            }
        }
        if (renderer && frame->rgb) renderer->display(frame->rgb);
        if (delegate) {
            delegate->didCapture(frame->rgb, frame->depth,
                                 AttachmentsMaker::make(due, frame->intrinsic));
        }
        ++delivered_;
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    changed_.notify_all();
}

std::optional<FrameSize> PacedCapturer::depthSize() const {
    std::lock_guard lock(mutex_);
    return depthSize_;
}
std::optional<FrameSize> PacedCapturer::rgbSize() const {
    std::lock_guard lock(mutex_);
    return rgbSize_;
}
std::optional<std::string> PacedCapturer::cameraParameters() const {
    std::lock_guard lock(mutex_);
    return cameraParameters_;
}
std::optional<CameraExposureMode> PacedCapturer::exposureMode() const {
    std::lock_guard lock(mutex_);
    return exposureMode_;
}
void PacedCapturer::setExposureMode(std::optional<CameraExposureMode> mode) {
    std::lock_guard lock(mutex_);
    if (mode) exposureMode_ = mode;
}
std::optional<CameraWhiteBalanceMode> PacedCapturer::whiteBalanceMode() const {
    std::lock_guard lock(mutex_);
    return whiteBalanceMode_;
}
void PacedCapturer::setWhiteBalanceMode(std::optional<CameraWhiteBalanceMode> mode) {
    std::lock_guard lock(mutex_);
    if (mode) whiteBalanceMode_ = mode;
}
std::optional<CameraFocusMode> PacedCapturer::focusMode() const {
    std::lock_guard lock(mutex_);
    return focusMode_;
}
void PacedCapturer::setFocusMode(std::optional<CameraFocusMode> mode) {
    std::lock_guard lock(mutex_);
    if (mode) focusMode_ = mode;
}
void PacedCapturer::setRenderer(std::shared_ptr<PreviewRenderer> renderer) {
    std::lock_guard lock(mutex_);
    renderer_ = std::move(renderer);
}
void PacedCapturer::setDelegate(std::weak_ptr<CameraDataCapturerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

}  // namespace qv7
