/*
 * Draws a view tree by mutual recursion: renderView moves the context to a view's presented
 * centre, transform and bounds origin, then renderViewContent paints that view in bounds
 * coordinates and calls renderView for each subview. Both read presented() values, so
 * mid-animation frames show the animated state. Each saveState has a matching restoreState, and
 * layers end in the reverse order they began.
 */
#include "platform/ui/view/view_renderer.h"

#include <algorithm>

#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

void renderView(View& view, GraphicsContext& context) {
    const View::LayerState& p = view.presented();
    if (view.isHidden() || p.alpha <= 0.001f) return;
    context.saveState();
    context.translate(p.center.x, p.center.y);
    if (!p.transform.isIdentity()) context.concat(p.transform);
    // Example: centre (60,30) and bounds {0,0,100,40} shift by (-50,-20), putting the bounds
    // origin at (10,10) before the transform.
    context.translate(-p.bounds.width() / 2 - p.bounds.x(), -p.bounds.height() / 2 - p.bounds.y());
    renderViewContent(view, context);
    context.restoreState();
}

void renderViewContent(View& view, GraphicsContext& context) {
    const View::LayerState& p = view.presented();
    // Repeated here because renderViewContent can also be called directly.
    if (view.isHidden() || p.alpha <= 0.001f) return;
    const Rect& bounds = p.bounds;
    bool faded = p.alpha < 0.999f;
    const Shadow& shadow = view.shadow();
    bool shadowed = shadow.opacity > 0 && shadow.color.alpha > 0;
    // The view's alpha covers everything it draws, its shadow included.
    if (faded) context.beginTransparencyLayer(p.alpha);
    if (shadowed) {
        Rect area = shadow.path ? shadow.path->bounds().united(bounds) : bounds;
        // Without a shadow path, unclipped subviews can cast shadow too, so their frames widen the
        // layer's area.
        if (!view.clipsToBounds() && !shadow.path)
            for (const auto& sub : view.subviews()) area = area.united(sub->frame());
        context.beginShadowLayer(area, shadow.color, shadow.opacity, shadow.radius, shadow.offset);
    }
    BezierPath outline = p.cornerRadius > 0
                             ? BezierPath::roundedRect(bounds, p.cornerRadius, view.maskedCorners())
                             : BezierPath::rect(bounds);
    context.saveState();
    if (view.maskPath()) context.clip(*view.maskPath());
    if (p.backgroundColor && p.backgroundColor->alpha > 0)
        context.fillPath(outline, *p.backgroundColor);
    // This inner state confines the clipsToBounds clip to the content and subviews; the border is
    // drawn after it is restored.
    context.saveState();
    if (view.clipsToBounds()) context.clip(outline);
    view.draw(context, bounds);
    for (const auto& sub : view.subviews()) renderView(*sub, context);
    context.restoreState();
    double border = view.borderWidth();
    if (border > 0 && view.borderColor().alpha > 0) {
        // The border lies inside the bounds, over the content.
        BezierPath line = p.cornerRadius > 0
                              ? BezierPath::roundedRect(bounds.insetBy(border / 2, border / 2),
                                                        std::max(0.0, p.cornerRadius - border / 2),
                                                        view.maskedCorners())
                              : BezierPath::rect(bounds.insetBy(border / 2, border / 2));
        // Stroking a path inset by half the width keeps the line inside the bounds; width 2 and
        // radius 12 give inset 1 and radius 11.
        context.strokePath(line, view.borderColor(), {border, LineCap::butt, LineJoin::miter});
    }
    context.restoreState();
    if (shadowed) context.endShadowLayer();
    if (faded) context.endTransparencyLayer();
}

}  // namespace platform::ui
