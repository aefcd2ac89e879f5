#pragma once
// The library's side of a PreviewView: its BGRA picture, guarded by one lock. Renderers draw
// a whole frame through draw(), which hands them the picture under the lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "qv7/preview_view.h"

namespace qv7 {

struct PreviewView::Drawable {
    // The clear colour (red 1.0, green 1.0, blue 0.8, opaque) in BGRA.
    static constexpr uint8_t kClear[4] = {204, 255, 255, 255};

    Drawable(int width, int height);

    // Runs `paint` with the picture (rows of width × 4 bytes) under the lock; a frame is
    // counted when paint answers true.
    void draw(const std::function<bool(uint8_t* pixels, int width, int height)>& paint);
    void clear();

    mutable std::mutex mutex;
    int width;
    int height;
    std::vector<uint8_t> pixels;
    int drawn = 0;
};

}  // namespace qv7
