#pragma once
// AnimatedImage: the frames of an animated GIF, each composed onto the full canvas (disposal
// and transparency applied) with how long it shows. Decoded with giflib, all at once; made on
// any thread, an immutable value afterwards (copies share the frames).
//
//   auto cat = AnimatedImage::decode(bytes);          // none: not a GIF
//   view->setAnimatedImage(*cat);
//
// Delays below 20 ms count as 100 ms, as browsers show such files.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/result.h"
#include "platform/image/image.h"

namespace platform::ui {

class AnimatedImage {
  public:
    struct Frame {
        platform::image::Image picture;  // premultiplied RGBA, the canvas's size
        double delay = 0.1;              // seconds
    };

    // Fails for data that is not a GIF or has no frame.
    static Result<AnimatedImage> decode(const std::vector<uint8_t>& data);
    static Result<AnimatedImage> load(const std::filesystem::path& file);

    int width() const { return width_; }
    int height() const { return height_; }
    size_t frameCount() const { return frames_ ? frames_->size() : 0; }
    const Frame& frame(size_t index) const { return (*frames_)[index]; }
    // The sum of the delays.
    double duration() const;
    // How often the animation runs; 0 for ever (the GIF's own loop count).
    int loopCount() const { return loopCount_; }

  private:
    int width_ = 0;
    int height_ = 0;
    int loopCount_ = 0;
    std::shared_ptr<const std::vector<Frame>> frames_;
};

}  // namespace platform::ui
