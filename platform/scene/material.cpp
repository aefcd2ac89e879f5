#include "platform/scene/material.h"

namespace platform::scene {

Color MaterialProperty::color() const {
    if (const Color* color = std::get_if<Color>(&contents_)) return *color;
    return Color::white();
}

SharedImage MaterialProperty::image() const {
    if (const SharedImage* image = std::get_if<SharedImage>(&contents_)) return *image;
    return nullptr;
}

Material::Material() : diffuse(Color::white()), ambient(Color::black()), specular(Color::black()) {}

}  // namespace platform::scene
