/*
 * Builds BezierPath outlines and answers their bounds and point containment. The shape builders
 * and addArc only push elements through moveTo, lineTo and curveTo, so every shape ends up in the
 * same flat element list, where quadratic curves stay quadratic. contains flattens that list into
 * polygons, sampling each curve at sixteen steps, and then counts ray crossings for both fill
 * rules at once, keeping the one evenOdd_ selects.
 */
#include "platform/ui/draw/gfx/bezier_path.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

using Kind = BezierPath::Element::Kind;

// This is the cubic Bernstein form. t = 0 gives p0 and t = 1 gives p3, and t = 0.5 weighs the four
// points 1/8, 3/8, 3/8, 1/8.
Point cubicPoint(Point p0, Point p1, Point p2, Point p3, double t) {
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// The outline as closed polygons, curves flattened, for point containment.
std::vector<std::vector<Point>> flatten(const std::vector<BezierPath::Element>& elements) {
    std::vector<std::vector<Point>> polygons;
    Point current;
    for (const auto& e : elements) {
        switch (e.kind) {
            case Kind::move:
                polygons.push_back({e.points[0]});
                current = e.points[0];
                break;
            case Kind::line:
                if (polygons.empty()) polygons.push_back({current});
                polygons.back().push_back(e.points[0]);
                current = e.points[0];
                break;
            case Kind::quad: {
                if (polygons.empty()) polygons.push_back({current});
                // The quadratic is raised to the equal cubic: each control point lies two thirds
                // of the way from an end toward the quad's control point.
                Point c1 = current + (e.points[0] - current) * (2.0 / 3.0);
                Point c2 = e.points[1] + (e.points[0] - e.points[1]) * (2.0 / 3.0);
                // Samples run from t = 1/16 to 1, so each curve adds sixteen points and its end
                // lands exactly on the element's end point.
                for (int i = 1; i <= 16; ++i)
                    polygons.back().push_back(cubicPoint(current, c1, c2, e.points[1], i / 16.0));
                current = e.points[1];
                break;
            }
            case Kind::cubic:
                if (polygons.empty()) polygons.push_back({current});
                for (int i = 1; i <= 16; ++i)
                    polygons.back().push_back(
                        cubicPoint(current, e.points[0], e.points[1], e.points[2], i / 16.0));
                current = e.points[2];
                break;
            case Kind::close:
                // close adds no point, because contains treats every polygon as closed anyway. It
                // only moves current back to the subpath's first point. A line that follows
                // without a move still extends the same polygon.
                if (!polygons.empty() && !polygons.back().empty()) current = polygons.back()[0];
                break;
        }
    }
    return polygons;
}

}  // namespace

BezierPath BezierPath::rect(const Rect& r) {
    BezierPath path;
    path.moveTo({r.minX(), r.minY()});
    path.lineTo({r.maxX(), r.minY()});
    path.lineTo({r.maxX(), r.maxY()});
    path.lineTo({r.minX(), r.maxY()});
    path.close();
    return path;
}

BezierPath BezierPath::roundedRect(const Rect& r, double radius, RectCorner corners) {
    // The radius is capped at half the shorter side so that opposite corners never overlap; for
    // example, a 200×120 rect with radius 80 gets 60.
    double limit = std::min(std::abs(r.width()), std::abs(r.height())) / 2;
    double rad = std::clamp(radius, 0.0, limit);
    // A zero or negative radius, or an empty corner set, falls back to the plain rect.
    if (rad <= 0 || corners == RectCorner::none) return rect(r);
    // Corners outside the set get radius 0, so their sides meet at a sharp corner and their addArc
    // is skipped.
    auto radiusOf = [&](RectCorner c) { return platform::ui::contains(corners, c) ? rad : 0.0; };
    double tl = radiusOf(RectCorner::topLeft), tr = radiusOf(RectCorner::topRight);
    double bl = radiusOf(RectCorner::bottomLeft), br = radiusOf(RectCorner::bottomRight);
    BezierPath path;
    // The outline is traced clockwise on screen from the top edge. Each arc's start angle puts its
    // first point exactly where the preceding lineTo ends, so the line addArc inserts has zero
    // length.
    path.moveTo({r.minX() + tl, r.minY()});
    path.lineTo({r.maxX() - tr, r.minY()});
    if (tr > 0) path.addArc({r.maxX() - tr, r.minY() + tr}, tr, -M_PI / 2, 0, true);
    path.lineTo({r.maxX(), r.maxY() - br});
    if (br > 0) path.addArc({r.maxX() - br, r.maxY() - br}, br, 0, M_PI / 2, true);
    path.lineTo({r.minX() + bl, r.maxY()});
    if (bl > 0) path.addArc({r.minX() + bl, r.maxY() - bl}, bl, M_PI / 2, M_PI, true);
    path.lineTo({r.minX(), r.minY() + tl});
    if (tl > 0) path.addArc({r.minX() + tl, r.minY() + tl}, tl, M_PI, 3 * M_PI / 2, true);
    path.close();
    return path;
}

BezierPath BezierPath::oval(const Rect& r) {
    // Four cubic quarters; kappa places the control points of a circle's quarter.
    constexpr double kappa = 0.5522847498;
    double rx = r.width() / 2, ry = r.height() / 2, cx = r.midX(), cy = r.midY();
    double ox = rx * kappa, oy = ry * kappa;
    BezierPath path;
    // The oval starts at the right-most point and passes through the bottom, left and top, which
    // is clockwise on screen since y grows downward.
    path.moveTo({cx + rx, cy});
    path.curveTo({cx + rx, cy + oy}, {cx + ox, cy + ry}, {cx, cy + ry});
    path.curveTo({cx - ox, cy + ry}, {cx - rx, cy + oy}, {cx - rx, cy});
    path.curveTo({cx - rx, cy - oy}, {cx - ox, cy - ry}, {cx, cy - ry});
    path.curveTo({cx + ox, cy - ry}, {cx + rx, cy - oy}, {cx + rx, cy});
    path.close();
    return path;
}

BezierPath BezierPath::arc(Point center, double radius, double startAngle, double endAngle,
                           bool clockwise) {
    BezierPath path;
    path.addArc(center, radius, startAngle, endAngle, clockwise);
    return path;
}

void BezierPath::moveTo(Point p) {
    elements_.push_back({Kind::move, {p}});
}
void BezierPath::lineTo(Point p) {
    elements_.push_back({Kind::line, {p}});
}
void BezierPath::quadTo(Point control, Point end) {
    elements_.push_back({Kind::quad, {control, end}});
}
void BezierPath::curveTo(Point control1, Point control2, Point end) {
    elements_.push_back({Kind::cubic, {control1, control2, end}});
}
void BezierPath::close() {
    elements_.push_back({Kind::close, {}});
}

void BezierPath::addArc(Point center, double radius, double startAngle, double endAngle,
                        bool clockwise) {
    // Clockwise on screen means growing angles (y points down).
    double sweep = endAngle - startAngle;
    // Whole turns are added or removed until a clockwise sweep is non-negative and a
    // counter-clockwise one non-positive. For example, start 0 and end -π/2 drawn clockwise
    // becomes a sweep of 3π/2.
    if (clockwise) {
        while (sweep < 0) sweep += 2 * M_PI;
        if (sweep > 2 * M_PI) sweep = std::fmod(sweep, 2 * M_PI);
    } else {
        while (sweep > 0) sweep -= 2 * M_PI;
        if (sweep < -2 * M_PI) sweep = std::fmod(sweep, 2 * M_PI);
    }
    // Asking for a full turn or more draws exactly one circle, so a span of 4π, which the fmod
    // above would reduce to 0, still draws the whole ring.
    if (std::abs(endAngle - startAngle) >= 2 * M_PI - 1e-9)
        sweep = clockwise ? 2 * M_PI : -2 * M_PI;
    Point start{center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle)};
    // An arc on an empty path, or right after close, opens a new subpath. Otherwise a line joins
    // the current point to the arc's start.
    if (elements_.empty() || elements_.back().kind == Kind::close) {
        moveTo(start);
    } else {
        lineTo(start);
    }
    // There is one cubic per quarter turn or part of one. A sweep of 3π/2 gives 3 segments, and
    // rounding error just past a quarter still gives 1. A zero sweep gives 1 as well.
    int segments = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (M_PI / 2) - 1e-9)));
    double step = sweep / segments;
    double angle = startAngle;
    for (int i = 0; i < segments; ++i) {
        double a0 = angle, a1 = angle + step;
        // The control arm is 4/3·tan(θ/4) of the radius, about 0.5523 for a quarter turn, the same
        // as oval's kappa. It turns negative for counter-clockwise steps, which reverses the arms.
        double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4);
        Point p0{center.x + radius * std::cos(a0), center.y + radius * std::sin(a0)};
        Point p3{center.x + radius * std::cos(a1), center.y + radius * std::sin(a1)};
        // The control points lie on the tangent (−sin, cos) at each end: forward from a0 and
        // backward from a1.
        Point c1{p0.x - k * radius * std::sin(a0), p0.y + k * radius * std::cos(a0)};
        Point c2{p3.x + k * radius * std::sin(a1), p3.y - k * radius * std::cos(a1)};
        curveTo(c1, c2, p3);
        angle = a1;
    }
}

// Elements are copied as they are; the other path's fill rule is not taken over.
void BezierPath::append(const BezierPath& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

void BezierPath::apply(const AffineTransform& transform) {
    // All three slots of each element are mapped, but bounds and flatten never read the slots that
    // a kind does not use.
    for (auto& e : elements_)
        for (Point& p : e.points) p = transform.apply(p);
}

Rect BezierPath::bounds() const {
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const auto& e : elements_) {
        // Only the slots a kind uses are read: none for close, one for move and line, two for
        // quad, three for cubic. Control points are included, so the box can be larger than the
        // drawn curve.
        int count = e.kind == Kind::close   ? 0
                    : e.kind == Kind::quad  ? 2
                    : e.kind == Kind::cubic ? 3
                                            : 1;
        for (int i = 0; i < count; ++i) {
            Point p = e.points[i];
            // The first point seeds the box. An empty path, or one with only closes, returns the
            // zero rect at the origin.
            if (!any) {
                minX = maxX = p.x;
                minY = maxY = p.y;
                any = true;
            }
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

bool BezierPath::contains(Point p) const {
    int winding = 0;
    int crossings = 0;
    // A ray from p toward growing x is tested against every edge of each polygon, including the
    // closing edge from the last point back to the first.
    for (const auto& polygon : flatten(elements_)) {
        size_t n = polygon.size();
        // Fewer than three points enclose no area, so a lone move or a single line is skipped.
        if (n < 3) continue;
        for (size_t i = 0; i < n; ++i) {
            Point a = polygon[i], b = polygon[(i + 1) % n];
            // An edge counts only when its ends lie on different sides of p.y. This way a vertex
            // on the ray is counted once, horizontal edges never count, and b.y − a.y below is
            // never zero.
            if ((a.y <= p.y) != (b.y <= p.y)) {
                double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
                if (x > p.x) {
                    ++crossings;
                    // Edges going down the screen add one and edges going up subtract one. For a
                    // point inside a rect traced clockwise, only the right edge, which goes down,
                    // lies to the right of the point, so winding is 1.
                    winding += b.y > a.y ? 1 : -1;
                }
            }
        }
    }
    // With even-odd, a point inside the oval of the header's example crosses both the oval and the
    // frame, giving 2 crossings, so it counts as outside.
    return evenOdd_ ? (crossings % 2) == 1 : winding != 0;
}

}  // namespace platform::ui
