#pragma once
// The display transform of scene-depth frames: how the landscape camera image lands in a
// portrait view. The image is turned a quarter turn clockwise (the sensor's top edge becomes
// the view's right edge) and scaled to fill the view, keeping its aspect ratio and cropping
// the overflow equally on both sides.
//
// Coordinates are normalised: (0, 0) is the top-left corner and (1, 1) the bottom-right corner
// of the image or of the view. The transform maps image coordinates to view coordinates; the
// preview renderer uses its inverse to find, for each corner of the view, the point of the
// image shown there. Pure; any thread.

#include "recorder/ScanStorage/data_storers.h"

namespace qv7 {

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    struct Point {
        double x = 0, y = 0;
    };
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // None of a transform that cannot be inverted is asked for: a singular one inverts to the
    // identity.
    AffineTransform inverted() const;
    bool operator==(const AffineTransform&) const = default;
};

// For a landscape image of `image` pixels shown in a portrait view of `viewport` pixels. A
// size that is not positive gives the identity.
AffineTransform displayTransform(FrameSize image, FrameSize viewport);

}  // namespace qv7
