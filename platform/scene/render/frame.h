#pragma once
// What one frame draws, gathered from an evaluated scene: the visible meshes with their
// presentation transforms, the summed ambient light, the omni lights and which of them
// casts the shadow; and the projection of that shadow.

#include <memory>
#include <optional>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/node.h"
#include "platform/scene/render/shaders.h"

namespace platform::scene::render {

struct DrawItem {
    const Node* node = nullptr;
    GeometryPtr geometry;
    std::shared_ptr<Skinner> skinner;  // null for a rigid mesh
    Mat4 world{1};                     // presentation world transform of the node
};

// Colours are authored in sRGB and lit in linear light: a channel's value decoded from sRGB.
float linearFromSrgb(float value);
// red, green and blue in linear light, alpha as it is.
Vec4 linearColor(const Color& color);

struct OmniLight {
    Vec3 position{0};
    Vec3 color{0};        // colour (linear) * intensity / 1000
    Vec3 attenuation{0};  // start, end, exponent
    const Light* light = nullptr;
};

struct FrameContents {
    std::vector<DrawItem> items;
    Vec3 ambient{0};                    // linear
    std::vector<OmniLight> omniLights;  // at most kMaxOmniLights
    int shadowLight = -1;               // index into omniLights
};

// Walks the tree below `root` (presentation values must be evaluated). Hidden nodes hide
// their whole subtree, lights included.
FrameContents collectFrame(const Node& root);

// Points of the shadow casters (world space), a few thousand at most: enough to outline
// their shadow on a floor.
struct CasterSamples {
    BoundingBox bounds;
    std::vector<Vec3> points;

    void addPoint(const Vec3& point);
    // Every n-th of many points; all points go into the bounds.
    void addPoints(const std::vector<Vec3>& points);
    void addBox(const BoundingBox& box);
};

// Where on a floor (the plane y = 0 of `floorWorld`) a light at `lightPosition` casts the
// casters' shadow: the convex outline (x, z in the floor's own space, counter-clockwise
// in x, z) of the points' shadows and their own footprints, pushed out for the
// soft edge: `blur` is its width at the casters, and it widens with the distance from the
// light. None when the shadow reaches out without end (a point at or above the light).
std::optional<std::vector<Vec2>> shadowOutline(const Mat4& floorWorld, const Vec3& lightPosition,
                                               const CasterSamples& casters, float blur);

// A perspective view from `lightPosition` that holds the box of the shadow casters and
// reaches `reach` beyond them, where the shadows fall.
Mat4 shadowViewProjection(const Vec3& lightPosition, const BoundingBox& casters, float reach);

}  // namespace platform::scene::render
