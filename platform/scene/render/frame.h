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

// Points of the shadow casters (world space), to outline their shadow on a floor: every
// vertex of a mesh of up to 16384 vertices, every n-th of a larger one.
struct CasterSamples {
    BoundingBox bounds;
    std::vector<Vec3> points;

    void addPoint(const Vec3& point);
    // Every n-th of many points; all points go into the bounds.
    void addPoints(const std::vector<Vec3>& points);
    void addBox(const BoundingBox& box);
};

// Where on a floor (the plane y = 0 of `floorWorld`) the casters' shadow can show: the floor
// points whose spot in the shadow map (`lightViewProjection`) lies within `reach` (in the
// map's texture units) of a caster's spot, where `reach` is as far from its point as a
// shadow test reads the map. Worked out in the map, where it is exact: the convex hull of
// the casters' spots, grown by the reach, carried onto the floor along the light's rays.
// The outline is convex, counter-clockwise in the floor's own (x, z). None when a caster is
// behind the light or a ray of the outline does not come down to the floor (the shadow
// may reach out without end). The casters' points stand for all of them where every vertex
// is among them (meshes of up to 16384 vertices, and boxes).
std::optional<std::vector<Vec2>> shadowOutline(const Mat4& floorWorld,
                                               const Mat4& lightViewProjection,
                                               const CasterSamples& casters, float reach);

// A perspective view from `lightPosition` that holds the box of the shadow casters and
// reaches `reach` beyond them, where the shadows fall.
Mat4 shadowViewProjection(const Vec3& lightPosition, const BoundingBox& casters, float reach);

}  // namespace platform::scene::render
