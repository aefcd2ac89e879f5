#pragma once
// Texture images named by a model's materials: embedded in the file ("*0", or a file
// name the file embeds) or a file next to the model. A name from the file never reaches
// outside the model's folder: absolute names and names that climb out of it fall back to
// their bare file name inside the folder.

#include <filesystem>
#include <map>
#include <string>

#include "platform/scene/shared_image.h"

struct aiScene;

namespace platform::scene::import {

class TextureLoader {
  public:
    TextureLoader(const aiScene& scene, std::filesystem::path modelFolder)
        : scene_(scene), modelFolder_(std::move(modelFolder)) {}

    // The image for a material's texture name; null when it cannot be found or decoded.
    ImagePtr image(const std::string& name);

  private:
    ImagePtr load(const std::string& name);

    const aiScene& scene_;
    std::filesystem::path modelFolder_;
    std::map<std::string, ImagePtr> cache_;
};

// Where a texture name from a model file may be read: inside `folder` only.
std::filesystem::path confinedTexturePath(const std::filesystem::path& folder,
                                          const std::string& name);

}  // namespace platform::scene::import
