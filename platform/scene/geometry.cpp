/*
 * Builds either a mesh, whose bounding box grows over every position, or a floor, which has no
 * vertices and one default material.
 */
#include "platform/scene/geometry.h"

namespace platform::scene {

Geometry::Geometry(Sources sources, std::vector<GeometryElement> elements)
    : sources_(std::move(sources)), elements_(std::move(elements)) {
    for (const Vec3& position : sources_.positions) boundingBox_.add(position);
}

Geometry::Geometry(FloorShape floor) : kind_(Kind::floor), reflectivity_(floor.reflectivity) {
    name = "floor";
    materials.push_back(std::make_shared<Material>());
}

}  // namespace platform::scene
