/*
 * Turns a file read by Assimp into the layer's nodes, materials, skins and keyframe tracks.
 * ImportedModel::import runs Assimp's post-processing, then one Converter pass builds everything
 * in a fixed order: materials first, because meshes pick them by index; then the node tree,
 * folding helper chains; then animations, which read those chains; then bone flags and geometry,
 * which look up nodes by name. Last, an untouched clone of the tree is taken and each track's
 * target is remapped onto it. animationScene clones that pristine tree on every call and attaches
 * fresh copies of one animation's tracks.
 */
#include "platform/scene/model_import.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include "platform/scene/import/helper_chain.h"
#include "platform/scene/import/textures.h"
#include "platform/scene/skinner.h"

namespace platform::scene {

namespace fs = std::filesystem;
using import::ChainElement;
using import::Channel;

// Built once per import and then shared read-only by every copy of ImportedModel.
struct ImportedModel::Data {
    struct Track {
        // Must point into `pristine`, because animationScene finds its clone through pairNodes run
        // on `pristine`.
        const Node* target = nullptr;  // in `pristine`
        std::string key;
        KeyframeAnimationPtr animation;
    };

    ScenePtr scene;
    // An untouched copy of the converted tree: animation scenes are copies of it, so that
    // callers may rework the model scene freely.
    NodePtr pristine;
    std::vector<std::string> animationKeys;
    // tracks[i] belongs to animationKeys[i]; both are filled in the same order.
    std::vector<std::vector<Track>> tracks;  // per animation key
};

namespace {

// For example, Assimp keeps translation in column 3 of each row, m[0][3] for x, which lands in
// result[3][0], glm's translation column.
Mat4 toMat4(const aiMatrix4x4& m) {
    // Assimp is row-major with column vectors; glm is column-major.
    Mat4 result;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) result[column][row] = m[row][column];
    }
    return result;
}

Vec3 toVec3(const aiVector3D& v) {
    return {v.x, v.y, v.z};
}
Quat toQuat(const aiQuaternion& q) {
    // glm's constructor takes w first, so the members are reordered rather than copied in Assimp's
    // order.
    return Quat(q.w, q.x, q.y, q.z);
}

// Pairs every node of `a` with the node at the same place in `b` (same shape).
void pairNodes(const Node& a, const NodePtr& b, std::unordered_map<const Node*, NodePtr>& pairs) {
    // Children are paired by index, which only works because `b` is a clone of `a`; any extra
    // children on the longer side are left unpaired.
    pairs.emplace(&a, b);
    for (size_t i = 0; i < a.childNodes().size() && i < b->childNodes().size(); ++i) {
        pairNodes(*a.childNodes()[i], b->childNodes()[i], pairs);
    }
}

LightingModel lightingModelOf(int shadingMode) {
    switch (shadingMode) {
        case aiShadingMode_Phong:
            return LightingModel::phong;
        case aiShadingMode_Gouraud:
        case aiShadingMode_Flat:
        case aiShadingMode_OrenNayar:
        case aiShadingMode_Minnaert:
            return LightingModel::lambert;
        case aiShadingMode_NoShading:
            return LightingModel::constant;
        case aiShadingMode_PBR_BRDF:
            return LightingModel::physicallyBased;
        // Blinn and any shading mode not listed above both map to blinn.
        default:
            return LightingModel::blinn;
    }
}

// Model files keep their colour factors in linear light (glTF says so; Blender, which makes
// the shipped models, writes its linear base colours into FBX); our colours are sRGB, which
// the renderer decodes again. Textures are sRGB in the files and stay as they are.
float srgbFromLinear(float value) {
    // Out-of-range factors are clamped first; for example 0.5 encodes to about 0.735, and 0.002
    // falls in the linear segment and becomes about 0.026.
    value = std::clamp(value, 0.0f, 1.0f);
    return value <= 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
}

Color fileColor(const aiColor4D& color, float alpha) {
    // Alpha is coverage, not light, so it is passed through without encoding.
    return {srgbFromLinear(color.r), srgbFromLinear(color.g), srgbFromLinear(color.b), alpha};
}

class Converter {
  public:
    // Texture paths in the file are resolved against the model's own folder.
    Converter(const aiScene& ai, const fs::path& file)
        : ai_(ai), textures_(ai, file.parent_path()) {}

    // `stem` prefixes every animation key, so file "walk.fbx" gives keys "walk-1", "walk-2" and so
    // on.
    std::shared_ptr<ImportedModel::Data> convert(const std::string& stem) {
        auto data = std::make_shared<ImportedModel::Data>();
        data->scene = std::make_shared<Scene>();
        convertMaterials();
        NodePtr root = convertNode(*ai_.mRootNode, {});
        // The root is attached before buildGeometry runs, since attachSkinner reads the node's
        // world transform.
        data->scene->rootNode()->addChildNode(root);

        std::vector<std::vector<std::pair<Node*, KeyframeAnimationPtr>>> tracks =
            convertAnimations(stem, data->animationKeys);
        // Bone flags are set before markBoneDescendants, which spreads them downward; that step
        // also needs geometry already set, because it checks node.geometry().
        markMeshBones();
        for (const auto& [aiNode, node] : meshNodes_) buildGeometry(*aiNode, node);
        markBoneDescendants(*root, false);

        // Cloned only after every change to the tree above; track targets found on `root` are then
        // remapped to the matching pristine nodes.
        data->pristine = root->clone();
        std::unordered_map<const Node*, NodePtr> pairs;
        pairNodes(*root, data->pristine, pairs);
        for (size_t a = 0; a < tracks.size(); ++a) {
            auto& list = data->tracks.emplace_back();
            for (auto& [target, animation] : tracks[a]) {
                // pairs.at throws if a target has no pair; import turns that exception into a
                // failed result. A track key reads, for example, "walk-1-position".
                list.push_back({pairs.at(target).get(),
                                data->animationKeys[a] + "-" + animation->keyPath, animation});
            }
        }
        return data;
    }

  private:
    struct Folded {
        NodePtr node;
        // Each entry is a node name and its local transform from the file; folded helpers come
        // first, the kept node last.
        std::vector<std::pair<std::string, Mat4>> chain;  // helpers top first, then the node
    };

    void convertMaterials() {
        for (unsigned i = 0; i < ai_.mNumMaterials; ++i)
            materials_.push_back(convertMaterial(*ai_.mMaterials[i]));
    }

    MaterialPtr convertMaterial(const aiMaterial& source) {
        auto material = std::make_shared<Material>();
        aiString name;
        if (source.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) material->name = name.C_Str();
        aiColor4D color;
        float opacity = 1;
        // The opacity is left at 1 when the file gives none, and it scales the diffuse alpha:
        // alpha 1 with opacity 0.5 becomes 0.5.
        source.Get(AI_MATKEY_OPACITY, opacity);
        if (source.Get(AI_MATKEY_COLOR_DIFFUSE, color) == AI_SUCCESS) {
            material->diffuse.setColor(fileColor(color, std::clamp(color.a * opacity, 0.0f, 1.0f)));
        }
        if (source.Get(AI_MATKEY_COLOR_AMBIENT, color) == AI_SUCCESS)
            material->ambient.setColor(fileColor(color, 1));
        if (source.Get(AI_MATKEY_COLOR_SPECULAR, color) == AI_SUCCESS) {
            material->specular.setColor(fileColor(color, 1));
        }
        float shininess = 0;
        // A shininess of zero or below leaves the default exponent of 25.
        if (source.Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS && shininess > 0)
            material->shininess = shininess;
        float roughness = 0;
        if (source.Get(AI_MATKEY_ROUGHNESS_FACTOR, roughness) == AI_SUCCESS)
            material->roughness = std::clamp(roughness, 0.02f, 1.0f);
        int twoSided = 0;
        if (source.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS)
            material->doubleSided = twoSided != 0;
        int shading = 0;
        if (source.Get(AI_MATKEY_SHADING_MODEL, shading) == AI_SUCCESS)
            material->lightingModel = lightingModelOf(shading);
        // The diffuse slot is tried before the base-colour slot, and the first texture that loads
        // wins. When neither loads, the diffuse channel keeps the colour set above.
        for (aiTextureType type : {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR}) {
            aiString path;
            if (source.GetTexture(type, 0, &path) != AI_SUCCESS) continue;
            if (ImagePtr image = textures_.image(path.C_Str())) {
                material->diffuse.setImage(std::move(image));
                break;
            }
        }
        return material;
    }

    // `chain` carries the transforms of helpers already skipped above this node; real children
    // start over with an empty chain.
    NodePtr convertNode(const aiNode& source, std::vector<std::pair<std::string, Mat4>> chain) {
        const std::string name = source.mName.C_Str();
        chain.emplace_back(name, toMat4(source.mTransformation));
        // A helper with exactly one child and no meshes becomes no node of its own. Its transform
        // is carried down to the child.
        if (import::helperOwner(name) && source.mNumChildren == 1 && source.mNumMeshes == 0) {
            return convertNode(*source.mChildren[0], std::move(chain));
        }
        auto node = Node::make(name);
        Mat4 product(1.0f);
        // Multiplies top first, so chain [H1, H2, bone] gives H1 * H2 * bone, the same as nesting
        // the three nodes.
        for (const auto& [helper, transform] : chain) product = product * transform;
        node->setTransform(product);
        // emplace keeps the first node when names repeat, so a later node of the same name is
        // never found by name.
        nodesByName_.emplace(name, node);
        folded_.push_back({node, std::move(chain)});
        if (source.mNumMeshes > 0) meshNodes_.emplace_back(&source, node);
        for (unsigned i = 0; i < source.mNumChildren; ++i)
            node->addChildNode(convertNode(*source.mChildren[i], {}));
        return node;
    }

    NodePtr nodeNamed(const std::string& name) const {
        auto found = nodesByName_.find(name);
        return found == nodesByName_.end() ? nullptr : found->second;
    }

    // Bones named by a mesh but missing from the tree are skipped.
    void markMeshBones() {
        for (unsigned m = 0; m < ai_.mNumMeshes; ++m) {
            const aiMesh& mesh = *ai_.mMeshes[m];
            for (unsigned b = 0; b < mesh.mNumBones; ++b) {
                if (NodePtr bone = nodeNamed(mesh.mBones[b]->mName.C_Str())) bone->setIsBone(true);
            }
        }
    }

    // Joints that carry no weight (end bones such as toes) drop out of the meshes' bone
    // lists: every node below a bone that holds no geometry belongs to the skeleton too.
    static void markBoneDescendants(Node& node, bool belowBone) {
        if (belowBone && !node.geometry()) node.setIsBone(true);
        // The child inherits this node's flag, so marks run down through geometry-free
        // descendants. A node holding geometry breaks the run unless it was marked already.
        for (const NodePtr& child : node.childNodes()) markBoneDescendants(*child, node.isBone());
    }

    // Merges every triangle mesh of the node into one Geometry, with one element and one material
    // per mesh; a node with none is left without geometry.
    void buildGeometry(const aiNode& source, const NodePtr& node) {
        Geometry::Sources sources;
        std::vector<GeometryElement> elements;
        std::vector<MaterialPtr> materials;
        std::vector<std::pair<NodePtr, Mat4>> bones;  // node and inverse bind matrix
        std::vector<std::vector<std::pair<std::uint16_t, float>>> influences;
        bool skinned = false;

        for (unsigned i = 0; i < source.mNumMeshes; ++i) {
            const aiMesh& mesh = *ai_.mMeshes[source.mMeshes[i]];
            if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
            // Later meshes' indices are offset by the vertices already added: if the first mesh
            // has 4 vertices, the second mesh's index 0 becomes 4.
            const auto base = std::uint32_t(sources.positions.size());
            for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
                sources.positions.push_back(toVec3(mesh.mVertices[v]));
                // Missing normals default to +y and missing texture coordinates to (0, 0), keeping
                // the three source arrays the same length.
                sources.normals.push_back(mesh.HasNormals() ? toVec3(mesh.mNormals[v])
                                                            : Vec3(0, 1, 0));
                sources.texCoords.push_back(
                    mesh.HasTextureCoords(0)
                        ? Vec2(mesh.mTextureCoords[0][v].x, mesh.mTextureCoords[0][v].y)
                        : Vec2(0));
            }
            GeometryElement element;
            for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
                const aiFace& face = mesh.mFaces[f];
                // Faces that are not triangles are dropped even inside a triangle mesh.
                if (face.mNumIndices != 3) continue;
                for (int k = 0; k < 3; ++k) element.indices.push_back(base + face.mIndices[k]);
            }
            elements.push_back(std::move(element));
            materials.push_back(mesh.mMaterialIndex < materials_.size()
                                    ? materials_[mesh.mMaterialIndex]
                                    : std::make_shared<Material>());
            // Grown after each mesh, so influences always has one list per vertex added so far.
            influences.resize(sources.positions.size());
            for (unsigned b = 0; b < mesh.mNumBones; ++b) {
                const aiBone& bone = *mesh.mBones[b];
                NodePtr boneNode = nodeNamed(bone.mName.C_Str());
                if (!boneNode) continue;
                skinned = true;
                const std::uint16_t index = boneIndex(bones, boneNode, toMat4(bone.mOffsetMatrix));
                for (unsigned w = 0; w < bone.mNumWeights; ++w) {
                    const aiVertexWeight& weight = bone.mWeights[w];
                    // Weights of zero or below are ignored, as are weights for vertices outside
                    // this mesh.
                    if (weight.mVertexId < mesh.mNumVertices && weight.mWeight > 0) {
                        influences[base + weight.mVertexId].emplace_back(index, weight.mWeight);
                    }
                }
            }
        }
        // Meshes without triangles were skipped above, so elements can be empty here.
        if (elements.empty()) return;

        auto geometry = std::make_shared<Geometry>(std::move(sources), std::move(elements));
        geometry->name = source.mName.C_Str();
        geometry->materials = std::move(materials);
        node->setGeometry(geometry);
        if (skinned) attachSkinner(node, std::move(bones), influences);
    }

    // Reuses a slot only when both the node and the inverse bind matrix match; the same node with
    // a different bind matrix gets a new slot.
    static std::uint16_t boneIndex(std::vector<std::pair<NodePtr, Mat4>>& bones,
                                   const NodePtr& node, const Mat4& inverseBind) {
        for (size_t i = 0; i < bones.size(); ++i) {
            if (bones[i].first == node && bones[i].second == inverseBind) return std::uint16_t(i);
        }
        bones.emplace_back(node, inverseBind);
        return std::uint16_t(bones.size() - 1);
    }

    static void attachSkinner(
        const NodePtr& node, std::vector<std::pair<NodePtr, Mat4>> bones,
        std::vector<std::vector<std::pair<std::uint16_t, float>>>& influences) {
        // Keeps the four heaviest influences per vertex and rescales them to sum 1. For example,
        // 0.5, 0.3, 0.2, 0.1, 0.1 keeps the first four, whose sum is 1.1, giving about 0.455,
        // 0.273, 0.182 and 0.091.
        auto weights = std::make_shared<SkinWeights>();
        weights->boneIndices.resize(influences.size());
        weights->weights.resize(influences.size());
        std::optional<std::uint16_t> rigid;  // vertices without weights ride on the node itself
        for (size_t v = 0; v < influences.size(); ++v) {
            auto& list = influences[v];
            if (list.empty()) {
                // Added at most once. Binding with the inverse of the node's world transform makes
                // these vertices follow the node itself.
                if (!rigid) rigid = boneIndex(bones, node, glm::inverse(node->worldTransform()));
                list.emplace_back(*rigid, 1.0f);
            }
            std::sort(list.begin(), list.end(),
                      [](const auto& a, const auto& b) { return a.second > b.second; });
            if (list.size() > 4) list.resize(4);
            // The sum is always positive: only weights above zero were collected, and a rigid
            // entry weighs 1.
            float sum = 0;
            for (const auto& entry : list) sum += entry.second;
            for (size_t k = 0; k < list.size(); ++k) {
                weights->boneIndices[v][k] = list[k].first;
                weights->weights[v][k] = list[k].second / sum;
            }
        }
        std::vector<std::weak_ptr<Node>> boneNodes;
        std::vector<Mat4> inverseBinds;
        for (const auto& [bone, inverseBind] : bones) {
            // Stored as weak pointers, so the skinner does not keep the bone nodes alive.
            boneNodes.push_back(bone);
            inverseBinds.push_back(inverseBind);
        }
        auto skinner = std::make_shared<Skinner>(std::move(boneNodes), std::move(inverseBinds),
                                                 std::move(weights));
        for (const auto& [bone, inverseBind] : bones) {
            // The node's own rigid entry is skipped, and the skeleton comes from the first real
            // bone. If every entry is the node, no skeleton is set.
            if (bone != node) {
                skinner->setSkeleton(skeletonRoot(bone));
                break;
            }
        }
        node->setSkinner(std::move(skinner));
    }

    std::vector<std::vector<std::pair<Node*, KeyframeAnimationPtr>>> convertAnimations(
        const std::string& stem, std::vector<std::string>& keys) {
        std::vector<std::vector<std::pair<Node*, KeyframeAnimationPtr>>> result;
        for (unsigned a = 0; a < ai_.mNumAnimations; ++a) {
            const aiAnimation& animation = *ai_.mAnimations[a];
            const double ticksPerSecond =
                animation.mTicksPerSecond > 0 ? animation.mTicksPerSecond : 25.0;
            std::unordered_map<std::string, Channel> channels;
            double lastKey = 0;
            for (unsigned c = 0; c < animation.mNumChannels; ++c) {
                const aiNodeAnim& source = *animation.mChannels[c];
                // Channels for the same node name merge into one entry, with their keys appended.
                Channel& channel = channels[source.mNodeName.C_Str()];
                for (unsigned k = 0; k < source.mNumPositionKeys; ++k) {
                    channel.positions.emplace_back(source.mPositionKeys[k].mTime / ticksPerSecond,
                                                   toVec3(source.mPositionKeys[k].mValue));
                }
                for (unsigned k = 0; k < source.mNumRotationKeys; ++k) {
                    channel.rotations.emplace_back(
                        source.mRotationKeys[k].mTime / ticksPerSecond,
                        glm::normalize(toQuat(source.mRotationKeys[k].mValue)));
                }
                for (unsigned k = 0; k < source.mNumScalingKeys; ++k) {
                    channel.scalings.emplace_back(source.mScalingKeys[k].mTime / ticksPerSecond,
                                                  toVec3(source.mScalingKeys[k].mValue));
                }
                for (const auto* list : {&channel.positions, &channel.scalings}) {
                    // Takes the last key of each list, which assumes keys are in time order.
                    if (!list->empty()) lastKey = std::max(lastKey, list->back().first);
                }
                if (!channel.rotations.empty())
                    lastKey = std::max(lastKey, channel.rotations.back().first);
            }
            double duration = animation.mDuration / ticksPerSecond;
            // Example: mDuration 50 at 25 ticks a second gives 2 s; a zero duration falls back to
            // the latest key time.
            if (duration <= 0) duration = lastKey;

            auto& tracks = result.emplace_back();
            for (const Folded& folded : folded_) {
                std::vector<ChainElement> chain;
                for (const auto& [name, transform] : folded.chain) {
                    auto found = channels.find(name);
                    chain.push_back(
                        {name, transform, found == channels.end() ? nullptr : &found->second});
                }
                const std::optional<Channel> channel = import::foldedChannel(chain);
                // A folded node gets tracks only when foldedChannel yields a channel, and such a
                // node is then flagged as a bone.
                if (!channel) continue;
                folded.node->setIsBone(true);
                for (KeyframeAnimationPtr& track : makeTracks(*channel, duration))
                    tracks.emplace_back(folded.node.get(), track);
            }
            // A key is added for every animation, even one with no tracks, so keys and `result`
            // stay index-aligned.
            keys.push_back(stem + "-" + std::to_string(a + 1));
        }
        return result;
    }

    static std::vector<KeyframeAnimationPtr> makeTracks(const Channel& channel, double duration) {
        auto fractions = [duration](const auto& keys) {
            std::vector<float> times;
            for (const auto& key : keys)
                times.push_back(duration > 0 ? float(key.first / duration) : 0.0f);
            return times;
        };
        std::vector<KeyframeAnimationPtr> tracks;
        auto track = [duration](std::string keyPath, std::vector<float> times,
                                KeyframeValues values) {
            auto animation = std::make_shared<KeyframeAnimation>(
                std::move(keyPath), std::move(times), std::move(values), duration);
            // Imported tracks loop and hold like the layer's default settings.
            animation->timing = AnimationSettings::defaults();
            // The defaults are applied first, then their duration is replaced with the animation's
            // own.
            animation->timing.duration = duration;
            return animation;
        };
        if (!channel.positions.empty()) {
            std::vector<Vec3> values;
            for (const auto& key : channel.positions) values.push_back(key.second);
            tracks.push_back(track("position", fractions(channel.positions), values));
        }
        if (!channel.rotations.empty()) {
            std::vector<Vec4> values;
            // Orientations are stored as (x, y, z, w) vectors in toXYZW order.
            for (const auto& key : channel.rotations) values.push_back(toXYZW(key.second));
            tracks.push_back(track("orientation", fractions(channel.rotations), values));
        }
        if (!channel.scalings.empty()) {
            std::vector<Vec3> values;
            for (const auto& key : channel.scalings) values.push_back(key.second);
            tracks.push_back(track("scale", fractions(channel.scalings), values));
        }
        return tracks;
    }

    // Points into the scene owned by the Assimp importer, so the Converter must finish before
    // import returns.
    const aiScene& ai_;
    import::TextureLoader textures_;
    std::vector<MaterialPtr> materials_;
    std::unordered_map<std::string, NodePtr> nodesByName_;  // the first node of each name
    std::vector<Folded> folded_;
    // The aiNode pointers are used only inside convert, while the importer still holds the scene.
    std::vector<std::pair<const aiNode*, NodePtr>> meshNodes_;
};

}  // namespace

Result<ImportedModel> ImportedModel::import(const fs::path& file, const ImportOptions& options) {
    try {
        Assimp::Importer importer;
        // Together with SortByPType, this drops point and line primitives, leaving triangle
        // meshes.
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                    aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        // Assimp caps each vertex at four weights. attachSkinner still trims and renormalises,
        // because joining vertices can merge different weight sets.
        importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
        unsigned steps = aiProcess_Triangulate | aiProcess_SortByPType |
                         aiProcess_GenSmoothNormals | aiProcess_LimitBoneWeights |
                         aiProcess_ValidateDataStructure;
        if (options.joinIdenticalVertices) steps |= aiProcess_JoinIdenticalVertices;
        if (options.flipUVs) steps |= aiProcess_FlipUVs;
        // A null scene or a missing root node means Assimp failed, and the reason comes from
        // GetErrorString.
        const aiScene* scene = importer.ReadFile(file.string(), steps);
        if (!scene || !scene->mRootNode) {
            return fail("model import failed for " + file.filename().string() + ": " +
                        importer.GetErrorString());
        }
        Converter converter(*scene, file);
        return ImportedModel(converter.convert(file.stem().string()));
    } catch (const std::exception& error) {
        // Any std::exception thrown during reading or conversion becomes a failed result rather
        // than escaping.
        return fail("model import failed for " + file.filename().string() + ": " + error.what());
    }
}

const ScenePtr& ImportedModel::modelScene() const {
    return data_->scene;
}

std::vector<std::string> ImportedModel::animationKeys() const {
    return data_->animationKeys;
}

ScenePtr ImportedModel::animationScene(std::string_view key) const {
    const auto found = std::find(data_->animationKeys.begin(), data_->animationKeys.end(), key);
    if (found == data_->animationKeys.end()) return nullptr;
    // Valid because tracks and animationKeys are filled in the same order.
    const auto& tracks = data_->tracks[size_t(found - data_->animationKeys.begin())];

    auto scene = std::make_shared<Scene>();
    // Each call clones the pristine tree again, so changes made to one animation scene never reach
    // the model scene or other animation scenes.
    NodePtr root = data_->pristine->clone();
    std::unordered_map<const Node*, NodePtr> pairs;
    pairNodes(*data_->pristine, root, pairs);
    for (const auto& track : tracks) {
        // Each scene gets its own copy: callers retarget animations in place.
        pairs.at(track.target)
            ->addAnimation(std::make_shared<KeyframeAnimation>(*track.animation), track.key);
    }
    scene->rootNode()->addChildNode(root);
    return scene;
}

}  // namespace platform::scene
