#pragma once
// Shape data: vertex sources, index elements and one material per element. Vertex data is
// fixed once built, so clones of a node can share one geometry; materials may change.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/material.h"
#include "platform/scene/math.h"

namespace platform::scene {

// Triangles as index triples into the geometry's vertices.
struct GeometryElement {
    std::vector<std::uint32_t> indices;
};

class Geometry {
  public:
    enum class Kind { mesh, floor };

    struct Sources {
        std::vector<Vec3> positions;
        std::vector<Vec3> normals;    // empty or one per position
        std::vector<Vec2> texCoords;  // empty or one per position; origin top-left
    };

    // An endless horizontal plane through the node's origin (y = 0), facing +y.
    struct FloorShape {
        float reflectivity = 0.25f;
    };

    // A triangle mesh; an element's indices must lie within the vertex count.
    Geometry(Sources sources, std::vector<GeometryElement> elements);
    explicit Geometry(FloorShape floor);
    static std::shared_ptr<Geometry> makeFloor(float reflectivity = 0.25f) {
        return std::make_shared<Geometry>(FloorShape{reflectivity});
    }

    Kind kind() const { return kind_; }
    const Sources& sources() const { return sources_; }
    const std::vector<GeometryElement>& elements() const { return elements_; }
    size_t vertexCount() const { return sources_.positions.size(); }
    float reflectivity() const { return reflectivity_; }

    // Element i is drawn with materials[i % count]; a geometry without materials is drawn
    // plain white.
    std::vector<MaterialPtr> materials;
    MaterialPtr firstMaterial() const { return materials.empty() ? nullptr : materials.front(); }

    // The box of the vertex positions as stored (no skinning); empty for a floor.
    const BoundingBox& boundingBox() const { return boundingBox_; }

    std::string name;

  private:
    Kind kind_ = Kind::mesh;
    Sources sources_;
    std::vector<GeometryElement> elements_;
    BoundingBox boundingBox_;
    float reflectivity_ = 0;
};

using GeometryPtr = std::shared_ptr<Geometry>;

}  // namespace platform::scene
