/*
 * Holds the parts of AffineTransform that are not inline: the rotation builder, which needs cos
 * and sin, the inverse, and the bounding box of a mapped rectangle. Each one returns a new value
 * and leaves the receiver unchanged.
 */
#include "platform/ui/draw/gfx/affine_transform.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

AffineTransform AffineTransform::rotation(double radians) {
    double c = std::cos(radians);
    double s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
}

std::optional<AffineTransform> AffineTransform::inverted() const {
    double det = a * d - b * c;
    // A determinant within 1e-12 of zero counts as singular, so scale(0, 1) gives none instead of
    // infinities.
    if (std::abs(det) < 1e-12) return std::nullopt;
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return AffineTransform{ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Rect AffineTransform::applyToRect(const Rect& r) const {
    Point corners[4] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}),
                        apply({r.minX(), r.maxY()}), apply({r.maxX(), r.maxY()})};
    double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Point& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The four corners are needed because a rotation can make any corner the extreme one.
    return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace platform::ui
