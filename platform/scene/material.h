#pragma once
// How a surface looks: a colour or a texture per channel and a lighting model.

#include <memory>
#include <string>
#include <variant>

#include "platform/base/geometry.h"
#include "platform/scene/shared_image.h"

namespace platform::scene {

// The contents of one material channel: a colour, or an image sampled with the geometry's
// texture coordinates (origin at the top-left of the image).
class MaterialProperty {
  public:
    MaterialProperty() = default;
    explicit MaterialProperty(Color color) : contents_(color) {}

    void setColor(Color color) { contents_ = color; }
    void setImage(ImagePtr image) { contents_ = std::move(image); }
    bool hasImage() const { return std::holds_alternative<ImagePtr>(contents_) && image(); }
    // The colour; white for an image (the image alone gives the look).
    Color color() const;
    ImagePtr image() const;

    bool operator==(const MaterialProperty&) const = default;

  private:
    std::variant<Color, ImagePtr> contents_ = Color::black();
};

enum class LightingModel {
    blinn,
    phong,
    lambert,
    constant,         // unlit: the diffuse contents as they are
    physicallyBased,  // energy-conserving diffuse with a dielectric specular highlight
    shadowOnly,       // invisible except where a shadow falls on it
};

class Material {
  public:
    Material();

    std::string name;
    MaterialProperty diffuse;
    MaterialProperty ambient;
    MaterialProperty specular;
    LightingModel lightingModel = LightingModel::blinn;
    float shininess = 25.0f;  // Blinn/Phong exponent
    float roughness = 0.5f;   // physically based models
    bool doubleSided = false;
    // The ambient channel reads the diffuse contents.
    bool locksAmbientWithDiffuse = false;

    // A copy that can be changed without touching this one (textures stay shared).
    std::shared_ptr<Material> copy() const { return std::make_shared<Material>(*this); }
};

using MaterialPtr = std::shared_ptr<Material>;

}  // namespace platform::scene
