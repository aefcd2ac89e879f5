#pragma once
// VectorAnimationView: plays a VectorAnimation, aspect-fitted and centred in its bounds, at
// the window's scale. Time is the main loop's clock (dispatch::main().now(), so tests step it
// with dispatch::ManualTime); the view redraws at the animation's frame rate while playing.
//
//   play(from, to, completion): runs from progress `from` to `to` (the end by default).
//     playOnce stops at `to` and calls the completion with true; loop starts again at `from`
//     each time it reaches `to` and never completes. A new play, stop() or a new animation
//     calls a waiting completion with false.
//   stop(): stops and goes back to progress 0.  pause(): stops where it is.
//   A hidden view keeps its time running but draws nothing.
// Main loop only.
//
//   countdown->setLoopMode(VectorLoopMode::playOnce);
//   countdown->play(0.5);          // the last five seconds of a ten-second countdown

#include <functional>
#include <memory>
#include <optional>

#include "platform/dispatch/queue.h"
#include "platform/ui/view/view.h"

namespace platform::dispatch {
class Timer;
}

namespace platform::ui {

class VectorAnimation;
class Image;

enum class VectorLoopMode { playOnce, loop };

class VectorAnimationView : public View {
  public:
    using Completion = std::function<void(bool finished)>;

    explicit VectorAnimationView(std::shared_ptr<VectorAnimation> animation = nullptr);
    ~VectorAnimationView() override;

    const std::shared_ptr<VectorAnimation>& animation() const { return animation_; }
    void setAnimation(std::shared_ptr<VectorAnimation> animation);

    VectorLoopMode loopMode() const { return loopMode_; }
    void setLoopMode(VectorLoopMode mode) { loopMode_ = mode; }

    void play(double fromProgress = 0, double toProgress = 1, Completion completion = nullptr);
    void pause();
    void stop();
    bool isAnimationPlaying() const { return playing_; }

    // Where the animation stands now (0...1).
    double currentProgress() const;
    void setCurrentProgress(double progress);

    // The animation's size.
    Size intrinsicContentSize() const override;

  protected:
    void draw(GraphicsContext& context, const Rect& rect) override;

  private:
    void step();
    void finish(bool finished);

    std::shared_ptr<VectorAnimation> animation_;
    VectorLoopMode loopMode_ = VectorLoopMode::playOnce;
    bool playing_ = false;
    double from_ = 0;
    double to_ = 1;
    double progress_ = 0;
    dispatch::Clock::time_point startedAt_{};
    Completion completion_;
    std::unique_ptr<dispatch::Timer> timer_;
    // The last rendered frame, reused while frame and size stay.
    struct Rendered;
    std::unique_ptr<Rendered> rendered_;
};

}  // namespace platform::ui
