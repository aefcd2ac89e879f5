/*
 * Wraps an rlottie animation. fromJSON parses text and rejects anything without frames; load reads
 * a file into it. render draws one frame into a new buffer and repacks the pixels as RGBA bytes
 * for the image layer. The cache keys loaded animations by full file path, so each file is read
 * once and then shared.
 */
#include "platform/ui/media/vector_animation.h"

#include <rlottie.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform::ui {

// Keeps rlottie out of the header.
struct VectorAnimation::Impl {
    std::unique_ptr<rlottie::Animation> animation;
};

VectorAnimation::VectorAnimation(Key, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VectorAnimation::~VectorAnimation() = default;

Result<std::shared_ptr<VectorAnimation>> VectorAnimation::fromJSON(std::string json,
                                                                   const std::string& cacheKey) {
    // rlottie caches the parse only when a key is given.
    auto animation =
        rlottie::Animation::loadFromData(std::move(json), cacheKey, "", !cacheKey.empty());
    // Zero-frame animations are rejected here, so every animation made has a frame count of at
    // least 1.
    if (!animation || animation->totalFrame() == 0) return fail("not a vector animation");
    auto impl = std::make_unique<Impl>();
    impl->animation = std::move(animation);
    return std::make_shared<VectorAnimation>(Key{}, std::move(impl));
}

Result<std::shared_ptr<VectorAnimation>> VectorAnimation::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    // The file path is the cache key, so rlottie can share the parse of the same file.
    auto animation = fromJSON(text.str(), file.string());
    if (!animation) return fail(file.string() + ": " + animation.error().message);
    return animation;
}

double VectorAnimation::duration() const {
    // Frames ip up to op of the composition, each 1 / frame rate long (rlottie's own duration
    // stops at the start of the last frame).
    double rate = frameRate();
    // For example, 60 frames at 30 fps last 2.0 s. A rate of 0 gives 0 instead of dividing.
    return rate > 0 ? double(frameCount()) / rate : 0;
}

double VectorAnimation::frameRate() const {
    return impl_->animation->frameRate();
}

size_t VectorAnimation::frameCount() const {
    return impl_->animation->totalFrame();
}

Size VectorAnimation::size() const {
    size_t width = 0, height = 0;
    impl_->animation->size(width, height);
    return {double(width), double(height)};
}

size_t VectorAnimation::frameAt(double progress) const {
    size_t count = frameCount();
    if (count == 0) return 0;
    // The small epsilon keeps rounding from dropping a frame: 0.29 × 100 is 28.999999999999996 and
    // still gives frame 29. Progress 1.0 with 10 frames gives 10, which the clamp below turns into
    // 9.
    auto frame = size_t(std::floor(std::clamp(progress, 0.0, 1.0) * double(count) + 1e-6));
    return std::min(frame, count - 1);
}

platform::image::Image VectorAnimation::render(double progress, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    // Starts zeroed, which is transparent.
    std::vector<uint32_t> argb(size_t(width) * height, 0);
    // The stride is in bytes: 4 per pixel.
    rlottie::Surface surface(argb.data(), size_t(width), size_t(height), size_t(width) * 4);
    impl_->animation->renderSync(frameAt(progress), surface, true);  // frames count from 0
    // rlottie writes premultiplied 0xAARRGGBB words; the image layer wants R, G, B, A bytes.
    std::vector<uint8_t> rgba(argb.size() * 4);
    // For example, the word 0x80800000 becomes R 128, G 0, B 0, A 128.
    for (size_t i = 0; i < argb.size(); ++i) {
        uint32_t p = argb[i];
        rgba[i * 4 + 0] = uint8_t(p >> 16);
        rgba[i * 4 + 1] = uint8_t(p >> 8);
        rgba[i * 4 + 2] = uint8_t(p);
        rgba[i * 4 + 3] = uint8_t(p >> 24);
    }
    auto image =
        platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, width, height,
                                           std::move(rgba), platform::image::ColorSpace::deviceRGB);
    // Gives an empty image when the image layer rejects the pixels.
    return image ? *image : platform::image::Image{};
}

Result<VectorAnimationPtr> VectorAnimationCache::named(const std::string& name,
                                                       const std::filesystem::path& folder) {
    // Keyed by full path, so the same name in different folders is loaded separately.
    auto file = folder / (name + ".json");
    if (auto found = animations_.find(file); found != animations_.end()) return found->second;
    auto loaded = VectorAnimation::load(file);
    // Failures are not stored, so the next call tries the file again.
    if (!loaded) return fail(loaded.error());
    animations_.emplace(file, *loaded);
    return *loaded;
}

}  // namespace platform::ui
