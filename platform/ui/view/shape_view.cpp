/*
 * Stores a path with fill and stroke settings and draws the fill over the whole path, but the
 * stroke only over the part between the presented start and end fractions. trimmed flattens curves
 * into polylines, measures their total length and cuts out the span between two fractions.
 * strokeStart and strokeEnd each keep a model value and a shown value. Inside an animation
 * transaction the shown value is stepped toward the model one; otherwise it jumps at once and any
 * running animation of that key is removed.
 */
#include "platform/ui/view/shape_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/animation/animator.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

namespace {

// The path as polylines (one per subpath), curves cut into short lines.
std::vector<std::vector<Point>> polylines(const BezierPath& path) {
    using Kind = BezierPath::Element::Kind;
    std::vector<std::vector<Point>> lines;
    Point current, start;
    // Evaluates a cubic Bézier at t in Bernstein form; t = 0 gives p0 and t = 1 gives p3.
    auto cubic = [](Point p0, Point p1, Point p2, Point p3, double t) {
        double u = 1 - t;
        return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
    };
    for (const auto& e : path.elements()) {
        switch (e.kind) {
            case Kind::move:
                lines.push_back({e.points[0]});
                current = start = e.points[0];
                break;
            case Kind::line:
                // A segment with no preceding move starts a polyline at the current point.
                if (lines.empty()) lines.push_back({current});
                lines.back().push_back(e.points[0]);
                current = e.points[0];
                break;
            case Kind::quad: {
                if (lines.empty()) lines.push_back({current});
                // A quadratic with control q is exactly the cubic whose controls lie two thirds of
                // the way from each end toward q, so one evaluator serves both kinds.
                Point c1 = current + (e.points[0] - current) * (2.0 / 3.0);
                Point c2 = e.points[1] + (e.points[0] - e.points[1]) * (2.0 / 3.0);
                // Each curve becomes 32 segments at equal steps of t. i starts at 1 because the
                // curve's start is already the polyline's last point.
                for (int i = 1; i <= 32; ++i)
                    lines.back().push_back(cubic(current, c1, c2, e.points[1], i / 32.0));
                current = e.points[1];
                break;
            }
            case Kind::cubic:
                if (lines.empty()) lines.push_back({current});
                for (int i = 1; i <= 32; ++i)
                    lines.back().push_back(
                        cubic(current, e.points[0], e.points[1], e.points[2], i / 32.0));
                current = e.points[2];
                break;
            case Kind::close:
                // Adding the subpath's start lets a trimmed stroke include the closing segment.
                if (!lines.empty()) lines.back().push_back(start);
                current = start;
                break;
        }
    }
    return lines;
}

}  // namespace

BezierPath ShapeView::trimmed(const BezierPath& path, double start, double end) {
    start = std::clamp(start, 0.0, 1.0);
    end = std::clamp(end, 0.0, 1.0);
    // A full range returns the path unchanged, curves intact; only partial ranges are flattened.
    if (start <= 0 && end >= 1) return path;
    BezierPath result;
    // Equal or reversed fractions give an empty path, which draw skips.
    if (end <= start) return result;
    auto lines = polylines(path);
    double total = 0;
    for (const auto& line : lines)
        for (size_t i = 1; i < line.size(); ++i) total += distance(line[i - 1], line[i]);
    if (total <= 0) return result;
    // With total 200, start 0.25 and end 0.75, from is 50 and to is 150. A segment spanning 40..80
    // gets t0 = (50 - 40) / 40 = 0.25 and t1 = min(1, 110 / 40) = 1, so it is drawn from a quarter
    // of the way along to its end.
    double from = start * total, to = end * total, walked = 0;
    for (const auto& line : lines) {
        // Reset for each polyline, so every subpath in range opens with its own moveTo while the
        // segments within one stay connected.
        bool drawing = false;
        for (size_t i = 1; i < line.size(); ++i) {
            double length = distance(line[i - 1], line[i]);
            double a = walked, b = walked + length;
            walked = b;
            // Zero-length segments are skipped before dividing by length.
            if (b < from || a > to || length <= 0) continue;
            double t0 = std::max(0.0, (from - a) / length), t1 = std::min(1.0, (to - a) / length);
            Point p0 = line[i - 1] + (line[i] - line[i - 1]) * t0;
            Point p1 = line[i - 1] + (line[i] - line[i - 1]) * t1;
            if (!drawing) {
                result.moveTo(p0);
                drawing = true;
            }
            result.lineTo(p1);
        }
    }
    return result;
}

void ShapeView::setPath(BezierPath path) {
    path_ = std::move(path);
    setNeedsDisplay();
}

void ShapeView::setFillColor(std::optional<Color> color) {
    fill_ = color;
    setNeedsDisplay();
}

void ShapeView::setStrokeColor(std::optional<Color> color) {
    stroke_ = color;
    setNeedsDisplay();
}

void ShapeView::setLineWidth(double width) {
    // Negative widths clamp to 0, which draw treats as no stroke.
    lineWidth_ = std::max(0.0, width);
    setNeedsDisplay();
}

void ShapeView::setLineCap(LineCap cap) {
    cap_ = cap;
    setNeedsDisplay();
}

void ShapeView::setFraction(const char* key, double& model, double& shown, double value) {
    // The model takes the clamped value at once. from is the shown value at call time, so an
    // animation that interrupts another starts where the stroke is currently drawn.
    value = std::clamp(value, 0.0, 1.0);
    model = value;
    double from = shown;
    // The step holds the view only weakly; the raw target into this view is written only while the
    // lock succeeds.
    std::weak_ptr<View> weak = std::static_pointer_cast<View>(weak_from_this().lock());
    double* target = &shown;
    bool animated = animateProperty(key, [weak, target, from, value](double t) {
        if (auto view = weak.lock()) {
            *target = from + (value - from) * t;
            view->setNeedsDisplay();
        }
    });
    if (!animated) {
        // A change without animation stops a running one at once.
        if (Window* w = window()) {
            std::string name(key);
            w->animator().remove(this, &name);
        }
        shown = value;
    }
    setNeedsDisplay();
}

void ShapeView::setStrokeStart(double fraction) {
    setFraction("strokeStart", strokeStart_, shownStart_, fraction);
}

void ShapeView::setStrokeEnd(double fraction) {
    setFraction("strokeEnd", strokeEnd_, shownEnd_, fraction);
}

void ShapeView::draw(GraphicsContext& context, const Rect&) {
    // Fully transparent colours are not drawn. The fill always covers the whole path, whatever the
    // stroke fractions are.
    if (fill_ && fill_->alpha > 0) context.fillPath(path_, *fill_);
    if (stroke_ && stroke_->alpha > 0 && lineWidth_ > 0) {
        // Trimming by the shown values makes an animation draw its intermediate span.
        BezierPath visible = trimmed(path_, shownStart_, shownEnd_);
        if (!visible.isEmpty())
            context.strokePath(visible, *stroke_, {lineWidth_, cap_, LineJoin::round});
    }
}

}  // namespace platform::ui
