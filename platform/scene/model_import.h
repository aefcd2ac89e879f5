#pragma once
// Model files (FBX, glTF, COLLADA, X, … whatever Assimp reads) as scenes of our nodes:
// meshes with materials, skins with their bones, and keyframe animations.
//
// - The model scene's root node holds the file's root node, and below it the file's
//   nodes in order. FBX helper chains ("<bone>_$AssimpFbx$_…") are folded into their
//   bone: the bone keeps its name, its transform is the chain's product and the chain's
//   animation tracks become the bone's.
// - Skin weights: at most four a vertex, always renormalised to sum 1 (joining identical
//   vertices can merge vertices of different weights).
// - Animation n of the file (from 1) has the key "<file name without extension>-n". Its
//   animation scene is a copy of the model scene whose nodes carry the tracks, under the
//   keys "<animation key>-position", "-orientation" and "-scale". Times are in seconds
//   (ticks / ticks per second).
// - Material colours: the file's colour factors are linear light; they come out as our
//   sRGB colours (encoded), so that a renderer working in linear light gets the file's
//   values back. Textures are taken as they are (sRGB).
// - Texture files named by the model are read only from the model's folder or below it;
//   embedded textures are decoded from the file.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/scene/scene.h"

namespace platform::scene {

struct ImportOptions {
    bool joinIdenticalVertices = true;
    bool flipUVs = false;  // texture origin at the top-left, as our materials expect
};

class ImportedModel {
  public:
    // Fails with Assimp's reason when the file cannot be read.
    static Result<ImportedModel> import(const std::filesystem::path& file,
                                        const ImportOptions& options);

    // The file's scene. Shared: callers that change it change it for every caller.
    const ScenePtr& modelScene() const;
    // A new animation scene for the key, or null when the file has no such animation.
    ScenePtr animationScene(std::string_view key) const;
    std::vector<std::string> animationKeys() const;

    struct Data;

  private:
    explicit ImportedModel(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
    std::shared_ptr<const Data> data_;
};

}  // namespace platform::scene
