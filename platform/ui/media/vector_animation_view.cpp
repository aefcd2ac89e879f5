/*
 * Plays a vector animation by moving a progress value between 0 and 1 and redrawing the frame at
 * that progress. play() stores the range and start time and starts a repeating timer at the
 * animation's frame rate. Each tick runs step(), which turns elapsed main-loop time into progress,
 * wraps or stops at the end of the range, and asks for a redraw. draw() renders the frame for the
 * current progress at the view's pixel size and keeps it until the frame index or size changes.
 * Every caller of finish() first clears the pending completion, so each completion runs once.
 */
#include "platform/ui/media/vector_animation_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/media/vector_animation.h"

namespace platform::ui {

// Cache key and result: the frame index and the pixel size it was rendered at.
struct VectorAnimationView::Rendered {
    size_t frame = 0;
    int width = 0;
    int height = 0;
    Image image;
};

VectorAnimationView::VectorAnimationView(std::shared_ptr<VectorAnimation> animation)
    : View(Rect{}), animation_(std::move(animation)) {
    setUserInteractionEnabled(false);
}

VectorAnimationView::~VectorAnimationView() = default;

void VectorAnimationView::setAnimation(std::shared_ptr<VectorAnimation> animation) {
    dispatch::assertMainThread();
    timer_.reset();
    playing_ = false;
    progress_ = 0;
    // The cached picture and the intrinsic size both came from the old animation, so both are
    // dropped below.
    animation_ = std::move(animation);
    rendered_.reset();
    finish(false);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void VectorAnimationView::play(double fromProgress, double toProgress, Completion completion) {
    dispatch::assertMainThread();
    // A completion still waiting from an earlier play is told false before this one replaces it.
    finish(false);
    if (!animation_) {
        if (completion) completion(false);
        return;
    }
    from_ = std::clamp(fromProgress, 0.0, 1.0);
    // `to` below `from` is raised to `from`, so the span is 0 and the first step ends the run at
    // once.
    to_ = std::clamp(toProgress, from_, 1.0);
    progress_ = from_;
    completion_ = std::move(completion);
    startedAt_ = dispatch::main().now();
    playing_ = true;
    // A frame rate of 0 or less falls back to 30 ticks a second; at 24 the timer fires about every
    // 41.7 ms.
    double rate = animation_->frameRate() > 0 ? animation_->frameRate() : 30;
    timer_ = dispatch::Timer::repeating(
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(1 / rate)),
        [this] { step(); });
    setNeedsDisplay();
}

void VectorAnimationView::pause() {
    dispatch::assertMainThread();
    // Brings progress up to the present moment before the timer goes, so the view pauses where it
    // really is.
    if (playing_) step();
    timer_.reset();
    playing_ = false;
    finish(false);
}

void VectorAnimationView::stop() {
    dispatch::assertMainThread();
    timer_.reset();
    playing_ = false;
    progress_ = 0;
    finish(false);
    setNeedsDisplay();
}

double VectorAnimationView::currentProgress() const {
    return progress_;
}

void VectorAnimationView::setCurrentProgress(double progress) {
    dispatch::assertMainThread();
    progress_ = std::clamp(progress, 0.0, 1.0);
    if (playing_) {
        from_ = std::min(from_, progress_);
        // Moves the start time back so the next step reproduces this progress: from 0.2, set 0.5,
        // duration 10 s gives a start 3 s ago.
        startedAt_ = dispatch::main().now() -
                     std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(
                         (progress_ - from_) * animation_->duration()));
    }
    setNeedsDisplay();
}

Size VectorAnimationView::intrinsicContentSize() const {
    if (!animation_) return {noIntrinsicMetric, noIntrinsicMetric};
    return animation_->size();
}

void VectorAnimationView::step() {
    if (!playing_ || !animation_) return;
    double elapsed = std::chrono::duration<double>(dispatch::main().now() - startedAt_).count();
    double duration = animation_->duration();
    double span = to_ - from_;
    // `advanced` is a fraction of the whole animation, not of the span. With from 0.5, to 1,
    // duration 10 s: 3 s elapsed gives 0.8; at 7 s, loop gives 0.5 + fmod(0.7, 0.5) = 0.7,
    // playOnce stops at 1.
    double advanced = duration > 0 ? elapsed / duration : 1;
    if (advanced >= span) {
        if (loopMode_ == VectorLoopMode::loop && span > 0) {
            progress_ = from_ + std::fmod(advanced, span);
        } else {
            progress_ = to_;
            playing_ = false;
            timer_.reset();
            setNeedsDisplay();
            finish(true);
            return;
        }
    } else {
        progress_ = from_ + advanced;
    }
    setNeedsDisplay();
}

void VectorAnimationView::finish(bool finished) {
    // The completion is taken out before it runs, so a completion that calls play() again neither
    // runs itself twice nor loses the new one.
    if (auto completion = std::exchange(completion_, nullptr)) completion(finished);
}

void VectorAnimationView::draw(GraphicsContext& context, const Rect& /*rect*/) {
    if (!animation_ || bounds().width() <= 0 || bounds().height() <= 0) return;
    double scale = context.scale();
    // Pixel size rounds up: 100.4 points at scale 2 is 201 pixels, drawn back as 100.5 points.
    int width = int(std::ceil(bounds().width() * scale));
    int height = int(std::ceil(bounds().height() * scale));
    size_t frame = animation_->frameAt(progress_);
    if (!rendered_ || rendered_->frame != frame || rendered_->width != width ||
        rendered_->height != height) {
        auto bitmap = animation_->render(progress_, width, height);
        // An empty bitmap skips this redraw and leaves the earlier cache in place.
        if (bitmap.empty()) return;
        rendered_ = std::make_unique<Rendered>(
            Rendered{frame, width, height, Image::fromBitmap(bitmap, scale)});
    }
    context.drawImage(rendered_->image, {0, 0, width / scale, height / scale});
}

}  // namespace platform::ui
