#pragma once
// VectorAnimation: a Lottie animation (JSON) drawn with rlottie at any pixel size, and the
// cache that shares animations by file between views. VectorAnimationView plays one.
//
// An animation runs `duration()` seconds; a progress of 0...1 names a point of it, and
// frameAt(progress) the frame shown there (progress 0.5 of a 10-frame animation: frame 5).
// Rendering keeps the animation's aspect and centres it (aspect fit) in the pixels asked.
//
// Threads: made and rendered on the main loop (rlottie's animation object keeps render state).
//
//   VectorAnimationCache cache;
//   auto countdown = cache.named("lottieCountDown", resources);   // lottieCountDown.json
//   view->setAnimation(countdown.value());

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/base/geometry.h"
#include "platform/base/result.h"
#include "platform/image/image.h"

namespace platform::ui {

class VectorAnimation {
    struct Key {
        explicit Key() = default;
    };

  public:
    struct Impl;
    VectorAnimation(Key, std::unique_ptr<Impl> impl);
    ~VectorAnimation();

    // Fails for text that is no Lottie animation. `cacheKey` lets rlottie share the parse.
    static Result<std::shared_ptr<VectorAnimation>> fromJSON(std::string json,
                                                             const std::string& cacheKey = "");
    static Result<std::shared_ptr<VectorAnimation>> load(const std::filesystem::path& file);

    double duration() const;
    double frameRate() const;
    size_t frameCount() const;
    // The composition's size in points.
    Size size() const;
    size_t frameAt(double progress) const;

    // The frame at `progress`, aspect-fitted into width × height pixels, premultiplied RGBA.
    platform::image::Image render(double progress, int width, int height);

  private:
    std::unique_ptr<Impl> impl_;
};

using VectorAnimationPtr = std::shared_ptr<VectorAnimation>;

// Animations by name: "<folder>/<name>.json", loaded once. Main loop only.
class VectorAnimationCache {
  public:
    Result<VectorAnimationPtr> named(const std::string& name, const std::filesystem::path& folder);
    size_t size() const { return animations_.size(); }

  private:
    std::map<std::filesystem::path, VectorAnimationPtr> animations_;
};

}  // namespace platform::ui
