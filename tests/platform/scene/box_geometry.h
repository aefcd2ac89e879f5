/*
 * Builds a box mesh whose six faces each get four corner vertices of their own, so every corner
 * carries its face's flat normal, with two triangles per face indexed into one shared element. A
 * single material takes the diffuse colour, lighting model and ambient lock from the arguments.
 * All texture coordinates are zero.
 */
#pragma once
// The scene tests' simplest object: a box of six flat faces centred on the origin, `size` on
// each side, with one material of `color` lit by `model`.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "platform/base/geometry.h"
#include "platform/scene/geometry.h"
#include "platform/scene/material.h"

namespace korvane::test {

inline platform::scene::GeometryPtr boxGeometry(
    float size, platform::Color color,
    platform::scene::LightingModel model = platform::scene::LightingModel::lambert,
    bool ambientFollowsDiffuse = true) {
    namespace scene = platform::scene;
    scene::Geometry::Sources sources;
    scene::GeometryElement element;
    const scene::Vec3 normals[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                    {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    for (const scene::Vec3& n : normals) {
        // u is an axis not parallel to the face normal: y for the two x faces, x for the others; v
        // = n × u completes the face's pair of in-plane axes.
        const scene::Vec3 u = std::abs(n.x) > 0 ? scene::Vec3(0, 1, 0) : scene::Vec3(1, 0, 0);
        const scene::Vec3 v = glm::cross(n, u);
        // positions grows by four per face, so base is the index of this face's first corner.
        const auto base = std::uint32_t(sources.positions.size());
        for (const glm::vec2 c :
             {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
            // n + u·c.x + v·c.y places the corners at ±1 on the plane one unit out along n;
            // scaling by size/2 gives edges of length size, e.g. size 1 puts the +x face at x =
            // 0.5.
            sources.positions.push_back((n + u * c.x + v * c.y) * (size / 2));
            sources.normals.push_back(n);
            sources.texCoords.emplace_back(0, 0);
        }
        // Triangles 0-1-2 and 0-2-3 split each quad; six faces give 24 vertices and 36 indices.
        for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) element.indices.push_back(base + k);
    }
    auto box = std::make_shared<scene::Geometry>(std::move(sources),
                                                 std::vector<scene::GeometryElement>{element});
    auto material = std::make_shared<scene::Material>();
    material->diffuse.setColor(color);
    material->lightingModel = model;
    material->locksAmbientWithDiffuse = ambientFollowsDiffuse;
    box->materials = {material};
    return box;
}

}  // namespace korvane::test
