#pragma once
// AnimatedImageView: an image view that plays an AnimatedImage (a GIF) frame by frame, each
// for its own delay, on the main loop's clock (dispatch::main().now(), so tests step it with
// dispatch::ManualTime). It starts when given an image and loops as the image says (for ever
// for most GIFs); after the last loop it stays on the last frame. The frames show by the
// view's content mode, like a still image. Main loop only.
//
//   auto cat = std::make_shared<AnimatedImageView>();
//   cat->setContentMode(ContentMode::scaleAspectFit);
//   if (auto gif = AnimatedImage::load(resources / "cat1.gif")) cat->setAnimatedImage(*gif);

#include <memory>
#include <optional>

#include "platform/ui/controls/image_view.h"
#include "platform/ui/media/animated_image.h"

namespace platform::dispatch {
class Timer;
}

namespace platform::ui {

class AnimatedImageView : public ImageView {
  public:
    AnimatedImageView();
    ~AnimatedImageView() override;

    const std::optional<AnimatedImage>& animatedImage() const { return animated_; }
    // Shows the first frame and starts animating; none clears the view.
    void setAnimatedImage(std::optional<AnimatedImage> image);

    void startAnimating();
    // Stays on the frame shown.
    void stopAnimating();
    bool isAnimating() const;
    size_t currentFrameIndex() const { return index_; }

  private:
    void showFrame(size_t index);
    void scheduleNext();

    std::optional<AnimatedImage> animated_;
    size_t index_ = 0;
    int loopsDone_ = 0;
    std::unique_ptr<dispatch::Timer> timer_;
};

}  // namespace platform::ui
