/*
 * Plays an AnimatedImage on a one-shot timer that is armed again after each frame. A non-null
 * `timer_` means playing, `index_` is the frame shown and `loopsDone_` counts finished passes.
 * `setAnimatedImage` resets all three before showing frame 0.
 */
#include "platform/ui/media/animated_image_view.h"

#include <chrono>

#include "platform/dispatch/sequence_checker.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/draw/gfx/image.h"

namespace platform::ui {

AnimatedImageView::AnimatedImageView() = default;
AnimatedImageView::~AnimatedImageView() = default;

void AnimatedImageView::setAnimatedImage(std::optional<AnimatedImage> image) {
    dispatch::assertMainThread();
    timer_.reset();
    animated_ = std::move(image);
    index_ = 0;
    loopsDone_ = 0;
    if (!animated_ || animated_->frameCount() == 0) {
        animated_.reset();
        setImage(std::nullopt);
        return;
    }
    showFrame(0);
    startAnimating();
}

void AnimatedImageView::startAnimating() {
    dispatch::assertMainThread();
    // A single frame never gets a timer.
    if (!animated_ || animated_->frameCount() < 2 || timer_) return;
    scheduleNext();
}

void AnimatedImageView::stopAnimating() {
    dispatch::assertMainThread();
    timer_.reset();
}

bool AnimatedImageView::isAnimating() const {
    return timer_ != nullptr;
}

void AnimatedImageView::showFrame(size_t index) {
    index_ = index;
    setImage(Image::fromBitmap(animated_->frame(index).picture));
}

void AnimatedImageView::scheduleNext() {
    auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(animated_->frame(index_).delay));
    // The view lives in a shared_ptr; the timer goes with it, so `this` outlives every call.
    timer_ = dispatch::Timer::once(delay, [this] {
        // The timer is reset first, so the view no longer reports animating once the last loop
        // ends.
        timer_.reset();
        size_t next = index_ + 1;
        if (next == animated_->frameCount()) {
            ++loopsDone_;
            // With a loop count of 2, the second pass stops on the last frame.
            if (animated_->loopCount() > 0 && loopsDone_ >= animated_->loopCount()) return;
            next = 0;
        }
        showFrame(next);
        scheduleNext();
    });
}

}  // namespace platform::ui
