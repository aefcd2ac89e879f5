/*
 * Builds the normalised affine transform that turns a landscape frame a quarter turn clockwise and
 * scales it to fill a portrait view, and inverts such transforms.
 */
#include "recorder/Preview/display_transform.h"

#include <algorithm>
#include <cmath>

namespace qv7 {

AffineTransform AffineTransform::inverted() const {
    const double determinant = a * d - b * c;
    // A determinant that is not finite or is near zero gives the identity instead of a division by
    // it.
    if (!std::isfinite(determinant) || std::abs(determinant) < 1e-12) return {};
    AffineTransform inverse;
    inverse.a = d / determinant;
    inverse.b = -b / determinant;
    inverse.c = -c / determinant;
    inverse.d = a / determinant;
    inverse.tx = -(inverse.a * tx + inverse.c * ty);
    inverse.ty = -(inverse.b * tx + inverse.d * ty);
    return inverse;
}

AffineTransform displayTransform(FrameSize image, FrameSize viewport) {
    if (!(image.width > 0 && image.height > 0 && viewport.width > 0 && viewport.height > 0))
        return {};
    // Turned upright the image is image.height wide and image.width high.
    const double uprightWidth = image.height, uprightHeight = image.width;
    // Example: a 1920×1440 image in a 390×844 view is 1440×1920 upright; scale = max(0.271, 0.440)
    // = 0.440, shownWidth ≈ 1.62, shownHeight = 1, left ≈ −0.31, so the image's middle row y = 0.5
    // lands at x′ = 1.62·0.5 − 0.31 = 0.5.
    const double scale = std::max(viewport.width / uprightWidth, viewport.height / uprightHeight);
    const double shownWidth = uprightWidth * scale / viewport.width;     // ≥ 1
    const double shownHeight = uprightHeight * scale / viewport.height;  // ≥ 1
    const double left = (1 - shownWidth) / 2, top = (1 - shownHeight) / 2;
    // Turning clockwise takes (x, y) to (1 − y, x); then scale and centre.
    AffineTransform transform;
    transform.a = 0;
    transform.b = shownHeight;
    transform.c = -shownWidth;
    transform.d = 0;
    transform.tx = shownWidth + left;
    transform.ty = top;
    return transform;
}

}  // namespace qv7
