/*
 * Owns the preview's pixel surface: a Drawable holding width×height pixels of four bytes each,
 * guarded by its own mutex and reset to kClear when created and on every resize. make() returns
 * null for sizes outside 1 to 16384 per side, while setDrawableSize ignores such sizes and keeps
 * the old one. Painting goes through Drawable::draw, whose callback runs under the lock and counts
 * a frame only when it returns true. Every reader reads under the same lock; writePNG takes its
 * snapshot first, so encoding and file writing happen without the lock held.
 */
#include "qv7/preview_view.h"

#include <fstream>

#include "platform/image/image.h"
#include "recorder/Preview/drawable.h"

namespace qv7 {

namespace {

constexpr int kLargestSide = 16384;

bool usableSize(int width, int height) {
    return width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide;
}

void fillClear(std::vector<uint8_t>& pixels, int width, int height) {
    // The count is multiplied in size_t; at the largest side it is 16384 × 16384 × 4 =
    // 1,073,741,824 bytes.
    pixels.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        for (int c = 0; c < 4; ++c) pixels[i + c] = PreviewView::Drawable::kClear[c];
    }
}

}  // namespace

PreviewView::Drawable::Drawable(int w, int h) : width(w), height(h) {
    fillClear(pixels, width, height);
}

void PreviewView::Drawable::draw(
    const std::function<bool(uint8_t* pixels, int width, int height)>& paint) {
    std::lock_guard lock(mutex);
    // A paint that returns false leaves the count alone, though anything it wrote into the pixels
    // stays.
    if (paint(pixels.data(), width, height)) ++drawn;
}

void PreviewView::Drawable::clear() {
    std::lock_guard lock(mutex);
    fillClear(pixels, width, height);
}

std::shared_ptr<PreviewView> PreviewView::make(int width, int height) {
    if (!usableSize(width, height)) return nullptr;
    return std::shared_ptr<PreviewView>(new PreviewView(std::make_unique<Drawable>(width, height)));
}

PreviewView::PreviewView(std::unique_ptr<Drawable> drawable) : drawable_(std::move(drawable)) {}
PreviewView::~PreviewView() = default;

int PreviewView::width() const {
    std::lock_guard lock(drawable_->mutex);
    return drawable_->width;
}

int PreviewView::height() const {
    std::lock_guard lock(drawable_->mutex);
    return drawable_->height;
}

void PreviewView::setDrawableSize(int width, int height) {
    if (!usableSize(width, height)) return;
    std::lock_guard lock(drawable_->mutex);
    drawable_->width = width;
    drawable_->height = height;
    fillClear(drawable_->pixels, width, height);
}

std::vector<uint8_t> PreviewView::pixels() const {
    std::lock_guard lock(drawable_->mutex);
    return drawable_->pixels;
}

int PreviewView::drawnFrames() const {
    std::lock_guard lock(drawable_->mutex);
    return drawable_->drawn;
}

bool PreviewView::writePNG(const std::filesystem::path& path) const {
    std::vector<uint8_t> rgba;
    int width, height;
    {
        std::lock_guard lock(drawable_->mutex);
        width = drawable_->width;
        height = drawable_->height;
        rgba = drawable_->pixels;
    }
    // Swaps the first and third byte of every pixel in the copy, so the stored channel order
    // matches the rgba8 layout handed to the encoder.
    for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    auto image =
        platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, width, height,
                                           std::move(rgba), platform::image::ColorSpace::deviceRGB);
    if (!image) return false;
    auto png = image->encodePNG();
    if (!png) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()),
              static_cast<std::streamsize>(png->size()));
    out.close();
    // The stream state is read after close(), so a failed write or a failed close both give false.
    return static_cast<bool>(out);
}

}  // namespace qv7
