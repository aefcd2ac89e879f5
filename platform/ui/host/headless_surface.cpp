/*
 * Lets a window run without a screen. The constructor makes a Window on the given clock, and tick
 * and advance drive its animations and layout. render draws the view tree into a bitmap that is
 * kept between calls, and pixelAt and writePNG read that bitmap. renderView and writeViewPNG draw
 * any view into a fresh bitmap of their own.
 */
#include "platform/ui/host/headless_surface.h"

#include <cmath>

#include "platform/base/stage_timings.h"
#include "platform/image/image.h"
#include "platform/ui/draw/render/bitmap_context.h"
#include "platform/ui/view/view_renderer.h"

namespace platform::ui {

HeadlessSurface::HeadlessSurface(SurfaceOptions options, std::shared_ptr<Clock> clock)
    : options_(options),
      clock_(std::move(clock)),
      window_(std::make_shared<Window>(options.size, options.safeAreaInsets, clock_)) {
    window_->setScale(options.scale);
}

HeadlessSurface::~HeadlessSurface() = default;

VirtualClock* HeadlessSurface::virtualClock() const {
    // Null for a clock of another kind, in which case advance only ticks.
    return dynamic_cast<VirtualClock*>(clock_.get());
}

void HeadlessSurface::advance(double seconds) {
    if (VirtualClock* clock = virtualClock()) clock->advance(seconds);
    tick();
}

void HeadlessSurface::tick() {
    window_->tick();
}

platform::image::Image HeadlessSurface::render() {
    window_->tick();
    Size size = window_->bounds().size;
    // The bitmap is made again only when the window's size or scale has changed since the last
    // render.
    if (!bitmap_ || bitmap_->size() != size || bitmap_->scale() != window_->scale())
        bitmap_ = std::make_unique<BitmapContext>(size, window_->scale());
    {
        StageTimings::Scope timing("window compose");
        bitmap_->clear(options_.clearColor);
        renderViewContent(*window_, bitmap_->context());
    }
    window_->didDisplay();
    return bitmap_->bitmap();
}

Color HeadlessSurface::pixelAt(Point point) const {
    if (!bitmap_) return Color::clear();
    // Points become pixels by the bitmap's scale, then floor: at scale 2, (10.7, 3.2) reads pixel
    // (21, 6).
    return bitmap_->pixel(static_cast<int>(std::floor(point.x * bitmap_->scale())),
                          static_cast<int>(std::floor(point.y * bitmap_->scale())));
}

Status HeadlessSurface::writePNG(const std::filesystem::path& path) {
    // The window as it is now: a picture left from an earlier render may be stale.
    (void)render();
    return bitmap_->writePNG(path);
}

platform::image::Image HeadlessSurface::renderView(View& view, double scale, Color clearColor) {
    // Layout comes first, because the bitmap's size comes from the view's bounds.
    view.layoutIfNeeded();
    BitmapContext bitmap(view.bounds().size, scale);
    bitmap.clear(clearColor);
    renderViewContent(view, bitmap.context());
    return bitmap.bitmap();
}

Status HeadlessSurface::writeViewPNG(View& view, const std::filesystem::path& path, double scale,
                                     Color clearColor) {
    view.layoutIfNeeded();
    BitmapContext bitmap(view.bounds().size, scale);
    bitmap.clear(clearColor);
    renderViewContent(view, bitmap.context());
    return bitmap.writePNG(path);
}

}  // namespace platform::ui
