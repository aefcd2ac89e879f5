#pragma once
// AffineTransform: a 2D affine map of points, as a view's transform and for drawing.
//
//   x' = a·x + c·y + tx
//   y' = b·x + d·y + ty
//
// concatenating(other) applies this transform first and then `other`. The named builders
// (translatedBy, scaledBy, rotatedBy) prepend their step, so `t.rotatedBy(r)` rotates a point
// first and then applies `t`. Angles are radians; positive angles turn clockwise on screen
// (y grows downwards). Plain value, no owning thread.

#include <optional>

#include "platform/base/geometry.h"

namespace platform::ui {

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians);

    // This transform first, then `other`.
    constexpr AffineTransform concatenating(const AffineTransform& other) const {
        return {a * other.a + b * other.c,
                a * other.b + b * other.d,
                c * other.a + d * other.c,
                c * other.b + d * other.d,
                tx * other.a + ty * other.c + other.tx,
                tx * other.b + ty * other.d + other.ty};
    }
    AffineTransform translatedBy(double x, double y) const {
        return translation(x, y).concatenating(*this);
    }
    AffineTransform scaledBy(double sx, double sy) const {
        return scale(sx, sy).concatenating(*this);
    }
    AffineTransform rotatedBy(double radians) const {
        return rotation(radians).concatenating(*this);
    }
    // None when the transform is singular (a zero scale).
    std::optional<AffineTransform> inverted() const;

    constexpr Point apply(Point p) const {
        return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
    }
    // A vector: no translation.
    constexpr Size applyToSize(Size s) const {
        return {a * s.width + c * s.height, b * s.width + d * s.height};
    }
    // The bounding box of the transformed rectangle.
    Rect applyToRect(const Rect& r) const;

    constexpr bool isIdentity() const { return *this == AffineTransform{}; }
    bool operator==(const AffineTransform&) const = default;
};

}  // namespace platform::ui
