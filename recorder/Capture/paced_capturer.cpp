/*
 * Runs one delivery thread per start that asks the subclass for frame offsets and frames, waits on
 * the pacing clock until each frame is due when in real time, records sizes and camera parameters,
 * draws the frame into the renderer and hands it to the delegate stamped with its due time. mutex_
 * guards the source's own fields, while each start's Delivery carries its own mutex, condition
 * variable and flags. The thread holds that Delivery through a shared_ptr, so it can still finish
 * after the source is gone. stopDelivery signals the thread, then joins it, or detaches it when
 * called on that thread.
 */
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

// Any earlier delivery is stopped first, so a source runs at most one thread; the start time is
// read once, and each frame is due at start plus its offset (start 100.0 and offset 0.5 give
// 100.5).
void PacedCapturer::startCapture() {
    stopDelivery();
    const double start = pacing_.clock ? pacing_.clock() : motionClockSeconds();
    auto delivery = std::make_shared<Delivery>();
    std::lock_guard lock(mutex_);
    delivered_ = 0;
    delivery_ = delivery;
    // The lambda copies the shared_ptr, so the Delivery outlives delivery_ being cleared by a
    // later stop.
    thread_ = std::thread([this, start, delivery] { run(start, delivery); });
}

void PacedCapturer::stopCapture() {
    stopDelivery();
}

// Thread and Delivery are taken out under mutex_ but signalled and joined outside it: run takes
// mutex_ for every frame, so joining while holding it would deadlock.
void PacedCapturer::stopDelivery() {
    std::thread ending;
    std::shared_ptr<Delivery> delivery;
    {
        std::lock_guard lock(mutex_);
        ending = std::move(thread_);
        delivery = std::move(delivery_);
    }
    // An empty delivery_ means never started or already stopped, so a second stop (stopCapture,
    // then the destructor) returns here.
    if (!delivery) return;
    {
        std::lock_guard lock(delivery->mutex);
        delivery->stopping = true;
    }
    // Wakes a thread sleeping in wait_for, so it leaves before the frame's due time.
    delivery->changed.notify_all();
    if (!ending.joinable()) return;
    if (ending.get_id() == std::this_thread::get_id()) {
        // Called from inside a delivery (a host stopping or letting the recorder go in its
        // callback): the thread cannot wait for itself. It ends on its own once this delivery
        // returns, without touching the source again.
        delivery->letGo = true;
        ending.detach();
        return;
    }
    // Returns once the current delivery, if any, has returned; the thread sees stopping before it
    // asks for the next frame.
    ending.join();
}

void PacedCapturer::waitUntilDone() {
    std::shared_ptr<Delivery> delivery;
    {
        std::lock_guard lock(mutex_);
        delivery = delivery_;
    }
    if (!delivery) return;
    std::unique_lock lock(delivery->mutex);
    // done is set however run ends (no offset, no frame, stop or let go), so this wait cannot
    // outlast the thread; the copied shared_ptr keeps the Delivery valid even if a stop clears
    // delivery_ meanwhile.
    delivery->changed.wait(lock, [&] { return delivery->done; });
}

void PacedCapturer::run(double start, const std::shared_ptr<Delivery>& delivery) {
    pthread_setname_np(pthread_self(), "qv7.capture");
    // The loop ends at the first index with no offset or no frame.
    for (int index = 0;; ++index) {
        auto offset = frameOffset(index);
        if (!offset) break;
        const double due = start + *offset;
        {
            std::unique_lock lock(delivery->mutex);
            if (pacing_.realTime) {
                const double now = pacing_.clock ? pacing_.clock() : motionClockSeconds();
                if (due > now) {
                    // A frame already due is delivered without waiting; the predicate ends the
                    // wait early on stop, and a timeout falls through to the check below.
                    delivery->changed.wait_for(lock, std::chrono::duration<double>(due - now),
                                               [&] { return delivery->stopping; });
                }
            }
            // Checked under the delivery's mutex, so a stop signalled before the wait began is
            // still seen.
            if (delivery->stopping) break;
        }
        auto frame = makeFrame(index);
        if (!frame) break;
        std::shared_ptr<CameraDataCapturerDelegate> delegate;
        std::shared_ptr<PreviewRenderer> renderer;
        {
            std::lock_guard lock(mutex_);
            renderer = renderer_;
            // Sizes are kept as (shorter, longer) side whatever the orientation: 1920×1080 gives
            // {1080, 1920}; every frame overwrites them.
            if (frame->rgb)
                rgbSize_ = FrameSize{
                    static_cast<double>(std::min(frame->rgb.width(), frame->rgb.height())),
                    static_cast<double>(std::max(frame->rgb.width(), frame->rgb.height()))};
            if (frame->depth)
                depthSize_ = FrameSize{
                    static_cast<double>(std::min(frame->depth.width(), frame->depth.height())),
                    static_cast<double>(std::max(frame->depth.width(), frame->depth.height()))};
            // The delegate is locked into a shared_ptr that keeps it alive through the callback,
            // which runs without mutex_, so the host may call back into the source.
            delegate = delegate_.lock();
        }
        // Tried for each frame until one succeeds; cameraParameters() takes mutex_ itself, which
        // is not held here.
        if (!cameraParameters()) {
            if (auto text = makeCameraParameters(*frame)) {
                std::lock_guard lock(mutex_);
                cameraParameters_ = std::move(text);
            }
        }
        if (renderer && frame->rgb) renderer->display(frame->rgb);
        if (delegate) {
            // The timestamp is the frame's due time on the motion clock, not the moment of
            // delivery.
            delegate->didCapture(frame->rgb, frame->depth,
                                 AttachmentsMaker::make(due, frame->intrinsic));
        }
        // Let go inside that delivery: the source may be gone; only the locals and the
        // delivery's own state are still ours (the delegate and the frame are released here,
        // on this thread, when the host let the last owner go in its callback).
        if (delivery->letGo) break;
        // Not counted when let go, since delivered_ belongs to a source that may be gone.
        ++delivered_;
    }
    std::lock_guard lock(delivery->mutex);
    delivery->done = true;
    delivery->changed.notify_all();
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
    // An empty mode leaves the stored one as it is; the focus and white balance setters behave the
    // same way.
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
