#pragma once
// HeadlessSurface: a window without a screen. It lays out and draws its view tree into an
// offscreen picture at the window's scale and writes it as PNG; tests and `korvane` screen
// dumps use it. Its clock is virtual unless given one: step it and tick() to run animations.
//
//   HeadlessSurface surface;                      // 390 × 844 points at 2×
//   surface.window().addSubview(screenView);
//   surface.tick();
//   auto picture = surface.render();              // premultiplied RGBA, 780 × 1688
//   surface.writePNG(folder / "screen.png");
//
// Main loop only.

#include <filesystem>
#include <memory>

#include "platform/base/geometry.h"
#include "platform/base/result.h"
#include "platform/ui/animation/clock.h"
#include "platform/ui/view/window.h"

namespace platform::image {
class Image;
}

namespace platform::ui {

class BitmapContext;

struct SurfaceOptions {
    Size size{390, 844};
    double scale = 2;
    EdgeInsets safeAreaInsets{47, 0, 34, 0};
    Color clearColor = Color::black();
};

class HeadlessSurface {
  public:
    explicit HeadlessSurface(SurfaceOptions options = {},
                             std::shared_ptr<Clock> clock = std::make_shared<VirtualClock>());
    ~HeadlessSurface();

    Window& window() { return *window_; }
    const std::shared_ptr<Window>& sharedWindow() const { return window_; }
    // The virtual clock, when the surface made its own (null otherwise).
    VirtualClock* virtualClock() const;
    // Steps the virtual clock by `seconds` and ticks.
    void advance(double seconds);
    // Animations and layout at the clock's time.
    void tick();

    // Lays out and draws the window; the picture stays readable until the next render.
    platform::image::Image render();
    // Straight colour of the pixel under the point (window points) of the last render.
    Color pixelAt(Point point) const;
    // Renders the window as it is now and writes the picture as a PNG.
    Status writePNG(const std::filesystem::path& path);

    // Draws any view tree (not necessarily in a window) with the view's bounds at the origin.
    static platform::image::Image renderView(View& view, double scale = 2,
                                             Color clearColor = Color::clear());
    static Status writeViewPNG(View& view, const std::filesystem::path& path, double scale = 2,
                               Color clearColor = Color::clear());

  private:
    SurfaceOptions options_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<Window> window_;
    std::unique_ptr<BitmapContext> bitmap_;
};

}  // namespace platform::ui
