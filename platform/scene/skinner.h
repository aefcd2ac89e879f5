#pragma once
// Skinning: a geometry deformed by bones. Each vertex names up to four bones with weights
// that sum to 1. A skinned vertex lands in world space at
//     sum over its bones i of  weight_i * boneWorld_i * inverseBind_i * position,
// so the skinned node's own transform does not move it (its bones do).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/node.h"

namespace platform::scene {

struct SkinWeights {
    std::vector<std::array<std::uint16_t, 4>> boneIndices;  // one per vertex
    std::vector<Vec4> weights;                              // one per vertex, summing to 1
};

class Skinner {
  public:
    Skinner(std::vector<std::weak_ptr<Node>> bones, std::vector<Mat4> inverseBindMatrices,
            std::shared_ptr<const SkinWeights> weights);

    const std::vector<std::weak_ptr<Node>>& bones() const { return bones_; }
    const std::vector<Mat4>& inverseBindMatrices() const { return inverseBindMatrices_; }
    const SkinWeights& weights() const { return *weights_; }
    const std::shared_ptr<const SkinWeights>& sharedWeights() const { return weights_; }

    // The root of the skeleton the bones belong to (settable; the import sets it).
    NodePtr skeleton() const { return skeleton_.lock(); }
    void setSkeleton(const NodePtr& skeleton) { skeleton_ = skeleton; }

    // boneWorld_i * inverseBind_i for every bone, from model values or presentation values.
    // A bone that no longer exists counts as its bind pose.
    std::vector<Mat4> boneMatrices(bool presentation) const;

    // Skins positions (and normals when given, same count) into world space.
    void skin(const std::vector<Mat4>& boneMatrices, const std::vector<Vec3>& positions,
              const std::vector<Vec3>* normals, std::vector<Vec3>& skinnedPositions,
              std::vector<Vec3>* skinnedNormals) const;

    // The same skin over other bones (the copies of a cloned subtree).
    std::shared_ptr<Skinner> rebound(std::vector<std::weak_ptr<Node>> bones,
                                     std::weak_ptr<Node> skeleton) const;

  private:
    std::vector<std::weak_ptr<Node>> bones_;
    std::vector<Mat4> inverseBindMatrices_;
    std::shared_ptr<const SkinWeights> weights_;
    std::weak_ptr<Node> skeleton_;
};

// The root node of the skeleton `node` belongs to: for a bone, its topmost ancestor that
// is still a bone; for a skinned node, its skinner's skeleton; for any other node, that
// of its first descendant bone (breadth first); the node itself when there is no bone.
NodePtr skeletonRoot(const NodePtr& node);

}  // namespace platform::scene
