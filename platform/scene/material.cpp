/*
 * Reads a channel back as a colour or an image, falling back to white or null; new materials start
 * with white diffuse and black ambient and specular.
 */
#include "platform/scene/material.h"

namespace platform::scene {

Color MaterialProperty::color() const {
    if (const Color* color = std::get_if<Color>(&contents_)) return *color;
    return Color::white();
}

ImagePtr MaterialProperty::image() const {
    if (const ImagePtr* image = std::get_if<ImagePtr>(&contents_)) return *image;
    return nullptr;
}

Material::Material() : diffuse(Color::white()), ambient(Color::black()), specular(Color::black()) {}

}  // namespace platform::scene
