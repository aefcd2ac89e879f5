#pragma once
// The preview renderers: they draw each delivered frame into the host's PreviewView, in
// software. AVRenderer draws BGRA colour frames (the camera sources), scaled to fill the view;
// ARRenderer draws bi-planar 4:2:0 scene-depth images through the image plane of four
// vertices (x, y, u, v), whose texture coordinates follow the display transform.
//
//   auto renderer = std::make_shared<AVRenderer>(view);   // the view is held weakly
//   renderer->display(frame);                             // on the capture thread
//
// Both keep at most one frame in flight: display() sets the frame to draw and draws it at
// once; a frame handed in while another is drawn waits for it. Once the host lets the view go,
// nothing is drawn and nothing fails.
//
// Threads: display() on the capture thread; the fields are guarded, so a frame handed in from
// another thread while one is drawn is never lost or torn.

#include <array>
#include <memory>
#include <mutex>

#include "qv7/pixel_buffer.h"
#include "qv7/preview_view.h"
#include "recorder/Preview/display_transform.h"

namespace qv7 {

class PreviewRenderer {
  public:
    virtual ~PreviewRenderer() = default;
    // Makes the frame the one to draw and draws it now.
    virtual void display(const PixelBuffer& frame) = 0;
};

class AVRenderer final : public PreviewRenderer {
  public:
    explicit AVRenderer(std::weak_ptr<PreviewView> view);
    void display(const PixelBuffer& frame) override;

    // The steps of display(), for tests: the frame to draw becomes `frame`; draw() paints the
    // frame to draw (false when nothing was drawn) and ends with completed(), which lets the
    // drawn frame go — unless a newer frame took its place meanwhile, which stays to be drawn.
    void setTexture(const PixelBuffer& frame);
    bool draw();
    void completed(const PixelBuffer& drawn);
    PixelBuffer texture() const;

  private:
    std::weak_ptr<PreviewView> view_;
    mutable std::mutex mutex_;  // guards texture_
    PixelBuffer texture_;
    std::mutex drawing_;  // the one slot for a frame in flight
};

class ARRenderer final : public PreviewRenderer {
  public:
    // Four vertices of the image plane as a triangle strip, each (x, y, u, v).
    using Vertices = std::array<float, 16>;
    static const Vertices kImagePlaneVertexData;

    explicit ARRenderer(std::weak_ptr<PreviewView> view);
    // Sets the current frame (the captured image, landscape) and draws it.
    void display(const PixelBuffer& capturedImage) override;

    // The texture coordinates now in use, and the transform they were made with.
    Vertices imagePlaneVertices() const;
    // How often the coordinates were recomputed after a drawable-size change.
    int coordinateUpdates() const;

  private:
    bool drawFrame(const PixelBuffer& frame);
    void updateImagePlaneCoordinates(const PixelBuffer& frame);

    std::weak_ptr<PreviewView> view_;
    mutable std::mutex mutex_;  // the one slot for a frame in flight; guards what follows
    Vertices imagePlaneVertexBuffer_ = kImagePlaneVertexData;
    FrameSize viewportSize_{0, 0};
    bool viewportSizeDidChange_ = false;
    int coordinateUpdates_ = 0;
};

}  // namespace qv7
