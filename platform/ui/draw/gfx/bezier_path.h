#pragma once
// BezierPath: a vector outline in points (lines, cubic and quadratic curves, arcs), used for
// mask paths, shadow paths, shape views and custom drawing. Holds only geometry; colours and
// stroke widths belong to whoever draws it. Plain value, no owning thread.
//
//   auto ring = BezierPath::arc({50, 50}, 40, -M_PI / 2, 3 * M_PI / 2, true);
//   auto card = BezierPath::roundedRect({0, 0, 200, 120}, 12, RectCorner::topLeft |
//   RectCorner::topRight); BezierPath hole = BezierPath::rect(bounds);
//   hole.append(BezierPath::oval(faceRect));
//   hole.setUsesEvenOddFillRule(true);  // fills the frame, leaves the oval open

#include <cstdint>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/ui/draw/gfx/affine_transform.h"

namespace platform::ui {

// Corners of a rectangle, combinable (a view's rounded corners).
enum class RectCorner : uint8_t {
    none = 0,
    topLeft = 1,
    topRight = 2,
    bottomLeft = 4,
    bottomRight = 8,
    all = 15,
};
constexpr RectCorner operator|(RectCorner a, RectCorner b) {
    return static_cast<RectCorner>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool contains(RectCorner set, RectCorner corner) {
    return (static_cast<uint8_t>(set) & static_cast<uint8_t>(corner)) != 0;
}

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

class BezierPath {
  public:
    struct Element {
        enum class Kind : uint8_t { move, line, quad, cubic, close } kind;
        Point points[3];
    };

    BezierPath() = default;
    static BezierPath rect(const Rect& rect);
    // Radius is clamped to half the shorter side.
    static BezierPath roundedRect(const Rect& rect, double radius,
                                  RectCorner corners = RectCorner::all);
    static BezierPath oval(const Rect& rect);
    // An arc of a circle from startAngle to endAngle (radians; 0 points right, angles grow
    // clockwise on screen when `clockwise`).
    static BezierPath arc(Point center, double radius, double startAngle, double endAngle,
                          bool clockwise);

    void moveTo(Point p);
    void lineTo(Point p);
    void quadTo(Point control, Point end);
    void curveTo(Point control1, Point control2, Point end);
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void close();
    void append(const BezierPath& other);
    void apply(const AffineTransform& transform);

    bool usesEvenOddFillRule() const { return evenOdd_; }
    void setUsesEvenOddFillRule(bool evenOdd) { evenOdd_ = evenOdd; }

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }
    // The box of all points, control points included.
    Rect bounds() const;
    // Whether `p` lies inside the filled outline (with the path's fill rule).
    bool contains(Point p) const;

  private:
    std::vector<Element> elements_;
    bool evenOdd_ = false;
};

}  // namespace platform::ui
