/*
 * Implements GraphicsContext over a Cairo context: transforms, clips and fills map onto Cairo
 * calls, paths come in through appendPath, and images are drawn from the surface their Source
 * keeps for each pixel size. Transparency and shadow layers push Cairo groups and keep a matching
 * stack of Layer records in Impl, so each begin must be paired with its end, innermost first.
 * Shadows and frosted backdrops are blurred by a separable box filter run over image-surface
 * pixels.
 */
#include "platform/ui/draw/render/graphics_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/draw/render/cairo_backend.h"

namespace platform::ui {

GraphicsContext::Impl::Impl(cairo_t* c, double s) : cr(c), scale(s) {}

void setSourceColor(cairo_t* cr, Color color) {
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

// Appends to whatever path cr already holds, so callers clear it first; the fill rule set at the
// end stays on cr for the next fill or clip.
void appendPath(cairo_t* cr, const BezierPath& path) {
    using Kind = BezierPath::Element::Kind;
    for (const auto& e : path.elements()) {
        switch (e.kind) {
            case Kind::move:
                cairo_move_to(cr, e.points[0].x, e.points[0].y);
                break;
            case Kind::line:
                cairo_line_to(cr, e.points[0].x, e.points[0].y);
                break;
            // Cairo has only cubic curves, so the quadratic is raised to one with controls two
            // thirds of the way from each end toward the quad's control: from (0, 0) via (3, 3) to
            // (6, 0) gives controls (2, 2) and (4, 2).
            case Kind::quad: {
                double x0 = 0, y0 = 0;
                if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
                Point c = e.points[0], end = e.points[1];
                cairo_curve_to(cr, x0 + 2.0 / 3.0 * (c.x - x0), y0 + 2.0 / 3.0 * (c.y - y0),
                               end.x + 2.0 / 3.0 * (c.x - end.x), end.y + 2.0 / 3.0 * (c.y - end.y),
                               end.x, end.y);
                break;
            }
            case Kind::cubic:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y,
                               e.points[2].x, e.points[2].y);
                break;
            case Kind::close:
                cairo_close_path(cr);
                break;
        }
    }
    cairo_set_fill_rule(
        cr, path.usesEvenOddFillRule() ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

namespace {

// One pass of a running-sum box filter of half width `r` along rows or columns of 4-byte
// (or 1-byte) pixels.
void boxPass(unsigned char* data, int width, int height, int stride, int channels, int r,
             bool horizontal) {
    int length = horizontal ? width : height;
    int lines = horizontal ? height : width;
    // Prefix sums per channel, sums[i + 1] holding the first i + 1 pixels of the line, so each
    // window sum is two lookups and a pass costs the same for any r.
    std::vector<int> sums(static_cast<size_t>(length + 1) * channels);
    std::vector<unsigned char> line(static_cast<size_t>(length) * channels);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> unsigned char* {
            return horizontal
                       ? data + static_cast<size_t>(l) * stride + static_cast<size_t>(i) * channels
                       : data + static_cast<size_t>(i) * stride + static_cast<size_t>(l) * channels;
        };
        for (int c = 0; c < channels; ++c) sums[c] = 0;
        for (int i = 0; i < length; ++i) {
            unsigned char* p = at(i);
            for (int c = 0; c < channels; ++c)
                sums[static_cast<size_t>(i + 1) * channels + c] =
                    sums[static_cast<size_t>(i) * channels + c] + p[c];
        }
        for (int i = 0; i < length; ++i) {
            // The window is i - r to i + r, cut at the line's ends: with r = 2, pixel 0 averages
            // pixels 0 to 2 only. Integer division rounds down, so each pass can lose up to one
            // level.
            int lo = std::max(0, i - r), hi = std::min(length, i + r + 1);
            for (int c = 0; c < channels; ++c) {
                int sum = sums[static_cast<size_t>(hi) * channels + c] -
                          sums[static_cast<size_t>(lo) * channels + c];
                // Divided by the pixels inside the picture: edges keep their level.
                line[static_cast<size_t>(i) * channels + c] =
                    static_cast<unsigned char>(sum / (hi - lo));
            }
        }
        for (int i = 0; i < length; ++i)
            std::memcpy(at(i), &line[static_cast<size_t>(i) * channels], channels);
    }
}

}  // namespace

void boxBlur(cairo_surface_t* surface, double radiusInPixels) {
    // Flushed before raw pixels are read, and marked dirty at the end so Cairo does not reuse a
    // stale copy.
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    int channels = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8 ? 1 : 4;
    unsigned char* data = cairo_image_surface_get_data(surface);
    double sigma = radiusInPixels / 2;
    // Three boxes of width w approximate a Gaussian of sigma when 3 (w² - 1) / 12 = sigma².
    int r = static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    if (r >= 1 && width > 0 && height > 0) {
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(data, width, height, stride, channels, r, true);
            boxPass(data, width, height, stride, channels, r, false);
        }
    }
    cairo_surface_mark_dirty(surface);
}

GraphicsContext::GraphicsContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GraphicsContext::~GraphicsContext() = default;

double GraphicsContext::scale() const {
    return impl_->scale;
}

void GraphicsContext::saveState() {
    cairo_save(impl_->cr);
}
void GraphicsContext::restoreState() {
    cairo_restore(impl_->cr);
}
void GraphicsContext::translate(double dx, double dy) {
    cairo_translate(impl_->cr, dx, dy);
}
void GraphicsContext::scaleBy(double sx, double sy) {
    cairo_scale(impl_->cr, sx, sy);
}
void GraphicsContext::rotate(double radians) {
    cairo_rotate(impl_->cr, radians);
}

void GraphicsContext::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(impl_->cr, &m);
}

// Divides out the scale the context was made with: a new bitmap context at scale 2 reports the
// identity, and after translate(10, 0) a tx of 10 where Cairo's matrix holds 20.
AffineTransform GraphicsContext::currentTransform() const {
    cairo_matrix_t m;
    cairo_get_matrix(impl_->cr, &m);
    double s = impl_->scale;
    return {m.xx / s, m.yx / s, m.xy / s, m.yy / s, m.x0 / s, m.y0 / s};
}

void GraphicsContext::clip(const BezierPath& path) {
    cairo_new_path(impl_->cr);
    appendPath(impl_->cr, path);
    cairo_clip(impl_->cr);
}

void GraphicsContext::clipToRect(const Rect& rect) {
    cairo_new_path(impl_->cr);
    cairo_rectangle(impl_->cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(impl_->cr);
}

void GraphicsContext::fillRect(const Rect& rect, Color color) {
    cairo_t* cr = impl_->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    setSourceColor(cr, color);
    cairo_fill(cr);
}

void GraphicsContext::fillPath(const BezierPath& path, Color color) {
    cairo_t* cr = impl_->cr;
    cairo_new_path(cr);
    appendPath(cr, path);
    setSourceColor(cr, color);
    cairo_fill(cr);
}

void GraphicsContext::strokePath(const BezierPath& path, Color color, const StrokeStyle& style) {
    cairo_t* cr = impl_->cr;
    cairo_new_path(cr);
    appendPath(cr, path);
    setSourceColor(cr, color);
    cairo_set_line_width(cr, style.width);
    cairo_set_line_cap(cr, style.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                           : style.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, style.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                            : style.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                            : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
}

// Stops use gradient.locations only when there is one per colour; otherwise they are spread
// evenly, 3 colours at 0, 0.5 and 1. cairo_paint covers the whole clip, and PAD repeats the end
// colours past start and end.
void GraphicsContext::drawLinearGradient(const Gradient& gradient, Point start, Point end) {
    if (gradient.colors.empty()) return;
    cairo_t* cr = impl_->cr;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    size_t n = gradient.colors.size();
    for (size_t i = 0; i < n; ++i) {
        double location = gradient.locations.size() == n ? gradient.locations[i]
                          : n == 1                       ? 0.0
                                                         : static_cast<double>(i) / (n - 1);
        const Color& c = gradient.colors[i];
        cairo_pattern_add_color_stop_rgba(pattern, location, c.red, c.green, c.blue, c.alpha);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect, float alpha,
                                std::optional<Color> tint) {
    if (image.isEmpty() || rect.width() <= 0 || rect.height() <= 0 || alpha <= 0) return;
    cairo_t* cr = impl_->cr;
    Image::Source& source = *image.source();
    bool asTemplate = image.drawsAsTemplate();
    // Tint order: the image's own tint, then the caller's, then black.
    Color fill = image.tintColor().value_or(tint.value_or(Color::black()));
    if (source.kind == Image::Source::Kind::color) {
        // Colour images are a plain fill; as a template the tint colour takes over, with the
        // colour's alpha multiplied in.
        Color c = asTemplate ? fill.withAlpha(fill.alpha * source.color.alpha) : source.color;
        fillRect(rect, c.withAlpha(c.alpha * alpha));
        return;
    }
    // The picture is rasterised (or scaled) once at the pixel size it covers, then blitted.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Pixels per point on each axis, from the lengths of the matrix columns, so a rotation does
    // not shrink them: scale 2 turned 90° has xx = 0, yx = 2 and still gives sx = 2.
    double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);
    int pw = std::max(1, static_cast<int>(std::lround(rect.width() * sx)));
    int ph = std::max(1, static_cast<int>(std::lround(rect.height() * sy)));
    // The source keeps this surface for later draws at the same pixel size; a null surface draws
    // nothing.
    cairo_surface_t* surface = source.surfaceFor(pw, ph);
    if (!surface) return;
    cairo_save(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t pm;
    // Pattern space is pixels of the picture; user space is points of `rect`.
    cairo_matrix_init_identity(&pm);
    cairo_matrix_scale(&pm, pw / rect.width(), ph / rect.height());
    // Cairo applies the translate first, so a user point p maps to (p - origin) × scale: in a rect
    // at x 10, 24 points and 48 pixels wide, x 22 lands on pixel column 24.
    cairo_matrix_translate(&pm, -rect.x(), -rect.y());
    if (image.isFlipped()) {
        cairo_matrix_t flip;
        // Applied after the map into picture pixels, turning column x into pw - x.
        cairo_matrix_init(&flip, -1, 0, 0, 1, pw, 0);
        cairo_matrix_multiply(&pm, &pm, &flip);
    }
    cairo_pattern_set_matrix(pattern, &pm);
    // Nearest-pixel sampling only with no rotation or skew and a rect covering a whole number of
    // pixels, where pixels copy one for one; otherwise GOOD filtering smooths the resampling.
    bool exact = std::abs(m.yx) < 1e-9 && std::abs(m.xy) < 1e-9 &&
                 std::abs(rect.width() * sx - pw) < 1e-6 &&
                 std::abs(rect.height() * sy - ph) < 1e-6;
    cairo_pattern_set_filter(pattern, exact ? CAIRO_FILTER_FAST : CAIRO_FILTER_GOOD);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    // cairo_mask and cairo_paint cover the whole clip, so clipping to rect keeps the picture
    // inside it.
    cairo_clip(cr);
    // A template uses only the picture's alpha, as a mask over a solid fill in the tint colour.
    if (asTemplate) {
        setSourceColor(cr, fill.withAlpha(fill.alpha * alpha));
        cairo_mask(cr, pattern);
    } else {
        cairo_set_source(cr, pattern);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
}

// From here all drawing goes into an offscreen group until the matching end; the Layer record
// keeps the alpha for it.
void GraphicsContext::beginTransparencyLayer(float alpha) {
    Impl::Layer layer;
    layer.alpha = alpha;
    impl_->layers.push_back(layer);
    cairo_push_group(impl_->cr);
}

void GraphicsContext::endTransparencyLayer() {
    if (impl_->layers.empty()) return;
    Impl::Layer layer = impl_->layers.back();
    impl_->layers.pop_back();
    // The group is composited once at the layer's alpha, so overlapping subviews do not show
    // through each other.
    cairo_pop_group_to_source(impl_->cr);
    cairo_paint_with_alpha(impl_->cr, layer.alpha);
}

void GraphicsContext::beginShadowLayer(const Rect& area, Color color, float opacity, double radius,
                                       Size offset) {
    cairo_t* cr = impl_->cr;
    Impl::Layer layer;
    layer.shadow = true;
    layer.color = color;
    layer.opacity = opacity;
    layer.radius = radius;
    layer.offset = offset;
    impl_->layers.push_back(layer);
    // The group covers the area and the blur's reach only, not the whole picture.
    cairo_save(cr);
    double reach = radius * 2 + 2;
    cairo_new_path(cr);
    // The area grows by reach on every side and by the offset's size toward the side it points
    // away from: area (0, 0, 100, 50), radius 4 and offset (0, 3) give reach 10 and clip (-10,
    // -13, 120, 73).
    cairo_rectangle(cr, area.x() - reach + std::min(0.0, -offset.width),
                    area.y() - reach + std::min(0.0, -offset.height),
                    area.width() + 2 * reach + std::abs(offset.width),
                    area.height() + 2 * reach + std::abs(offset.height));
    cairo_clip(cr);
    cairo_push_group(cr);
}

void GraphicsContext::endShadowLayer() {
    if (impl_->layers.empty()) return;
    cairo_t* cr = impl_->cr;
    Impl::Layer layer = impl_->layers.back();
    impl_->layers.pop_back();
    cairo_pattern_t* content = cairo_pop_group(cr);
    cairo_surface_t* group = nullptr;
    // Only an image surface has pixels to blur; any other group is painted without a shadow.
    if (cairo_pattern_get_surface(content, &group) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(group) == CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_flush(group);
        int width = cairo_image_surface_get_width(group);
        int height = cairo_image_surface_get_height(group);
        cairo_surface_t* alphaMask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        double ox = 0, oy = 0;
        cairo_surface_get_device_offset(group, &ox, &oy);
        // The same device offset as the group, so the copy lands pixel for pixel.
        cairo_surface_set_device_offset(alphaMask, ox, oy);
        {
            cairo_t* m = cairo_create(alphaMask);
            cairo_set_source_surface(m, group, 0, 0);
            cairo_set_operator(m, CAIRO_OPERATOR_SOURCE);
            cairo_paint(m);
            cairo_destroy(m);
        }
        cairo_matrix_t ctm;
        cairo_get_matrix(cr, &ctm);
        // The radius is in points and the matrix's x scale makes it pixels: radius 4 at scale 2
        // blurs 8 pixels, sigma 4, box half width lround(3.53) = 4.
        boxBlur(alphaMask, layer.radius * std::hypot(ctm.xx, ctm.yx));
        cairo_pattern_t* mask = cairo_pattern_create_for_surface(alphaMask);
        cairo_matrix_t pm;
        cairo_pattern_get_matrix(content, &pm);
        cairo_pattern_set_matrix(mask, &pm);
        cairo_save(cr);
        // The offset is applied in current coordinates, so it is in points and follows the view's
        // transform; the shadow goes down before the content painted over it.
        cairo_translate(cr, layer.offset.width, layer.offset.height);
        setSourceColor(cr, layer.color.withAlpha(layer.color.alpha * layer.opacity));
        cairo_mask(cr, mask);
        cairo_restore(cr);
        cairo_pattern_destroy(mask);
        cairo_surface_destroy(alphaMask);
    }
    cairo_set_source(cr, content);
    cairo_paint(cr);
    cairo_pattern_destroy(content);
    cairo_restore(cr);
}

// Reads the pixels already drawn on the current target, the innermost group when layers are open;
// a target without readable pixels gets the tint alone.
void GraphicsContext::blurBackdrop(const Rect& rect, double radius, Color tint) {
    cairo_t* cr = impl_->cr;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) {
        fillRect(rect, tint);
        return;
    }
    cairo_surface_flush(target);
    // The rectangle's box in the target's pixels.
    double xs[4] = {rect.minX(), rect.maxX(), rect.minX(), rect.maxX()};
    double ys[4] = {rect.minY(), rect.minY(), rect.maxY(), rect.maxY()};
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    // The four corners go to device space and their bounding box is taken, so a rotated rect takes
    // in every pixel it touches.
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_user_to_device(cr, &x, &y);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    // The device offset turns device coordinates into pixel indices of the target; each edge is
    // clamped into the surface, and a box that ends up empty draws nothing.
    int x0 = std::clamp(static_cast<int>(std::floor(minX + ox)), 0, tw);
    int y0 = std::clamp(static_cast<int>(std::floor(minY + oy)), 0, th);
    int x1 = std::clamp(static_cast<int>(std::ceil(maxX + ox)), 0, tw);
    int y1 = std::clamp(static_cast<int>(std::ceil(maxY + oy)), 0, th);
    if (x1 <= x0 || y1 <= y0) return;
    // Scaled down by 4, blurred, drawn back scaled up: the frosted copy of the backdrop.
    constexpr int factor = 4;
    // A quarter of the box on each side, at least 1: a 200 × 100 pixel box gives a 50 × 25 copy.
    int sw = std::max(1, (x1 - x0) / factor), sh = std::max(1, (y1 - y0) / factor);
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    {
        cairo_t* s = cairo_create(small);
        cairo_scale(s, static_cast<double>(sw) / (x1 - x0), static_cast<double>(sh) / (y1 - y0));
        // Placed so the target's pixel (x0, y0) lands on the copy's origin before the downscale.
        cairo_set_source_surface(s, target, ox - x0, oy - y0);
        cairo_pattern_set_filter(cairo_get_source(s), CAIRO_FILTER_GOOD);
        cairo_set_operator(s, CAIRO_OPERATOR_SOURCE);
        cairo_paint(s);
        cairo_destroy(s);
    }
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // The radius goes to target pixels, then is divided by 4 for the smaller copy.
    boxBlur(small, radius * std::hypot(ctm.xx, ctm.yx) / factor);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr);
    // The clip is already fixed in device space; with the identity matrix the pattern matrix maps
    // device coordinates straight into the copy's pixels, undoing the downscale.
    cairo_identity_matrix(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(small);
    cairo_matrix_t pm;
    cairo_matrix_init_scale(&pm, static_cast<double>(sw) / (x1 - x0),
                            static_cast<double>(sh) / (y1 - y0));
    cairo_matrix_translate(&pm, -(x0 - ox), -(y0 - oy));
    cairo_pattern_set_matrix(pattern, &pm);
    // Bilinear filtering smooths the 4× upscale; PAD repeats the copy's edge pixels wherever the
    // clip reaches past it.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(small);
    cairo_restore(cr);
    // Drawn after the restore, so the tint blends over the frosted copy with the default operator
    // instead of replacing it.
    fillRect(rect, tint);
}

}  // namespace platform::ui
