#pragma once
// PreviewView: where the recorder draws the live camera picture. It is a drawable of its own —
// a BGRA picture of the drawable size — that the host shows however it likes (copy it into a
// window, a texture, a file). The recorder never owns it; once the host lets it go, drawing
// stops.
//
//   auto view = qv7::PreviewView::make(360, 640);
//   recorder.setPreviewView(view);
//   ...
//   view->writePNG("/tmp/preview.png");
//
// Like the phone's views the preview is paused and draws only on request, once per delivered
// frame; before the first frame it holds the clear colour.
//
// Threads: the recorder draws on its capture thread; the host reads and resizes on any
// thread. Every member is guarded.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "qv7/export.h"

namespace qv7 {

class QV7_EXPORT PreviewView {
  public:
    // The drawable size in pixels; a size that is not positive gives no view.
    static std::shared_ptr<PreviewView> make(int width, int height);
    ~PreviewView();

    int width() const;
    int height() const;
    // Resizes the drawable (to the clear colour); the renderers fit the next frame to it.
    // A size that is not positive is ignored.
    void setDrawableSize(int width, int height);

    // A copy of the picture: height rows of width × 4 bytes, blue, green, red, alpha.
    std::vector<uint8_t> pixels() const;
    // The picture as a PNG file (replacing the file); false when it cannot be written.
    bool writePNG(const std::filesystem::path& path) const;
    // How many frames were drawn since the view was made.
    int drawnFrames() const;

    // The library's side.
    struct QV7_LOCAL Drawable;
    Drawable& drawable() const { return *drawable_; }

  private:
    QV7_LOCAL explicit PreviewView(std::unique_ptr<Drawable> drawable);
    std::unique_ptr<Drawable> drawable_;
};

}  // namespace qv7
