#pragma once
// GraphicsContext: what views draw with. Coordinates are points; the context maps them to
// pixels with its scale (2 by default), so drawing code never sees pixels. Backed by Cairo;
// no Cairo type shows here.
//
// A context belongs to the thread that draws with it (the main loop for views). State changes
// (transform, clip, alpha) nest with saveState/restoreState.
//
//   void MyView::draw(GraphicsContext& context, const Rect& dirty) {
//       context.fillPath(BezierPath::oval(bounds().insetBy(4, 4)), Color::white());
//       context.drawLinearGradient(gradient, {0, 0}, {0, bounds().height()});
//   }

#include <memory>
#include <optional>

#include "platform/base/geometry.h"
#include "platform/ui/draw/gfx/affine_transform.h"
#include "platform/ui/draw/gfx/bezier_path.h"
#include "platform/ui/draw/gfx/gradient.h"

namespace platform::ui {

class Image;

struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
};

class GraphicsContext {
  public:
    struct Impl;
    // Made by BitmapContext and the window host.
    explicit GraphicsContext(std::unique_ptr<Impl> impl);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // Pixels per point.
    double scale() const;

    void saveState();
    void restoreState();
    void translate(double dx, double dy);
    void scaleBy(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& transform);
    // The current map from points of the caller to points of the surface.
    AffineTransform currentTransform() const;

    // Intersects the clip with the path (its own fill rule) or rectangle.
    void clip(const BezierPath& path);
    void clipToRect(const Rect& rect);

    void fillRect(const Rect& rect, Color color);
    void fillPath(const BezierPath& path, Color color);
    void strokePath(const BezierPath& path, Color color, const StrokeStyle& style = {});
    // Colours interpolated from `start` to `end` (points), extended past both ends, clipped to
    // the current clip.
    void drawLinearGradient(const Gradient& gradient, Point start, Point end);
    // Draws the image scaled into `rect`. Template images fill their alpha with their own tint
    // colour, else `tint`, else black.
    void drawImage(const Image& image, const Rect& rect, float alpha = 1,
                   std::optional<Color> tint = std::nullopt);

    // Everything drawn until endTransparencyLayer is composited at once with `alpha` (a view
    // with alpha < 1 over its subviews).
    void beginTransparencyLayer(float alpha);
    void endTransparencyLayer();
    // Like a transparency layer, but what is drawn is then given a shadow below it: its alpha
    // blurred by `radius`, painted in `color` at `opacity`, moved by `offset`. Only what is
    // drawn inside `area` (current coordinates) casts a shadow.
    void beginShadowLayer(const Rect& area, Color color, float opacity, double radius, Size offset);
    void endShadowLayer();

    // Replaces what lies under `rect` (points) with a dark frosted copy of itself: scaled
    // down, box-blurred and tinted (the dark blur effect view).
    void blurBackdrop(const Rect& rect, double radius, Color tint);

    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui
