/*
 * Finds a material's texture image: the scene's embedded textures first, then a file in the
 * model's folder, with each name's result cached, failures included. Embedded textures are either
 * compressed file bytes, which are decoded, or raw texels copied into a premultiplied RGBA image.
 */
#include "platform/scene/import/textures.h"

#include <algorithm>

#include <assimp/scene.h>

namespace platform::scene::import {

namespace fs = std::filesystem;

namespace {

using platform::image::Image;

ImagePtr fromEmbedded(const aiTexture& texture) {
    if (texture.mHeight == 0) {
        // Compressed: mWidth bytes of PNG, JPEG, …
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(texture.pcData);
        auto image = Image::decode(std::vector<std::uint8_t>(bytes, bytes + texture.mWidth));
        return image ? share(std::move(*image)) : nullptr;
    }
    // Raw texels, straight alpha; images keep theirs premultiplied.
    std::vector<std::uint8_t> pixels(size_t(texture.mWidth) * texture.mHeight * 4);
    // Example: r = 200 and a = 128 give 200 * 128 / 255 = 100 after integer division.
    for (size_t i = 0; i < size_t(texture.mWidth) * texture.mHeight; ++i) {
        const aiTexel& texel = texture.pcData[i];
        pixels[i * 4 + 0] = std::uint8_t(texel.r * texel.a / 255);
        pixels[i * 4 + 1] = std::uint8_t(texel.g * texel.a / 255);
        pixels[i * 4 + 2] = std::uint8_t(texel.b * texel.a / 255);
        pixels[i * 4 + 3] = texel.a;
    }
    auto image = Image::fromPixels(Image::Layout::rgba8, int(texture.mWidth), int(texture.mHeight),
                                   std::move(pixels), platform::image::ColorSpace::deviceRGB);
    return image ? share(std::move(*image)) : nullptr;
}

}  // namespace

// Examples: "tex\wood.png" gives folder/tex/wood.png; "../x/wood.png", "/tmp/wood.png" and
// "C:/Users/wood.png" all fall back to folder/wood.png.
fs::path confinedTexturePath(const fs::path& folder, const std::string& name) {
    std::string portable = name;
    std::replace(portable.begin(), portable.end(), '\\', '/');
    const fs::path relative = fs::path(portable).lexically_normal();
    const std::string first = relative.empty() ? std::string() : relative.begin()->string();
    const bool escapes = relative.empty() || relative.is_absolute() || relative.has_root_name() ||
                         first == ".." ||
                         (!first.empty() && first.back() == ':');  // a drive letter: "C:/Users/…"

    if (!escapes) return folder / relative;
    const fs::path bare = relative.filename();
    // An empty result means the name has no usable file name, such as ".." or "/"; load then gives
    // up.
    if (bare.empty() || bare == "." || bare == "..") return {};
    return folder / bare;
}

ImagePtr TextureLoader::image(const std::string& name) {
    if (name.empty()) return nullptr;
    // A null result is cached too, so a missing texture is looked up only once.
    auto found = cache_.find(name);
    if (found != cache_.end()) return found->second;
    ImagePtr image = load(name);
    cache_.emplace(name, image);
    return image;
}

ImagePtr TextureLoader::load(const std::string& name) {
    if (const aiTexture* embedded = scene_.GetEmbeddedTexture(name.c_str()))
        return fromEmbedded(*embedded);
    const fs::path path = confinedTexturePath(modelFolder_, name);
    if (path.empty()) return nullptr;
    // Authoring tools often keep the folder they exported from; the file next to the model
    // is the one shipped with it.
    for (const fs::path& candidate : {path, modelFolder_ / path.filename()}) {
        std::error_code error;
        // The error_code overload skips an unreadable path instead of throwing.
        if (!fs::is_regular_file(candidate, error)) continue;
        if (auto image = Image::load(candidate)) return share(std::move(*image));
    }
    return nullptr;
}

}  // namespace platform::scene::import
