/*
 * Computes a skinning matrix for each bone from the bones' current world transforms and applies
 * them on the CPU to positions and normals. It also finds the root of the skeleton a node belongs
 * to. boneMatrices supplies the input to skin, and rebound shares the inverse bind matrices and
 * weights with a new set of bones.
 */
#include "platform/scene/skinner.h"

#include <deque>

namespace platform::scene {

Skinner::Skinner(std::vector<std::weak_ptr<Node>> bones, std::vector<Mat4> inverseBindMatrices,
                 std::shared_ptr<const SkinWeights> weights)
    : bones_(std::move(bones)),
      inverseBindMatrices_(std::move(inverseBindMatrices)),
      weights_(std::move(weights)) {}

std::vector<Mat4> Skinner::boneMatrices(bool presentation) const {
    // Starting from identity means a bone whose node is gone adds no deformation.
    std::vector<Mat4> matrices(bones_.size(), Mat4(1.0f));
    for (size_t i = 0; i < bones_.size(); ++i) {
        const NodePtr bone = bones_[i].lock();
        if (!bone) continue;
        const Mat4 world =
            presentation ? bone->presentationWorldTransform() : bone->worldTransform();
        matrices[i] = world * inverseBindMatrices_[i];
    }
    return matrices;
}

void Skinner::skin(const std::vector<Mat4>& boneMatrices, const std::vector<Vec3>& positions,
                   const std::vector<Vec3>* normals, std::vector<Vec3>& skinnedPositions,
                   std::vector<Vec3>* skinnedNormals) const {
    const size_t count = positions.size();
    skinnedPositions.resize(count);
    const bool withNormals = normals && skinnedNormals && normals->size() == count;
    if (withNormals) skinnedNormals->resize(count);
    const auto& indices = weights_->boneIndices;
    const auto& weights = weights_->weights;
    for (size_t v = 0; v < count; ++v) {
        // Vertices past the end of the weight table are copied unchanged, so the output always has
        // one entry for each input position.
        if (v >= indices.size()) {
            skinnedPositions[v] = positions[v];
            if (withNormals) (*skinnedNormals)[v] = (*normals)[v];
            continue;
        }
        Mat4 blended(0.0f);
        for (int k = 0; k < 4; ++k) {
            const float weight = weights[v][k];
            // Zero weights are skipped. A bone index past the matrix list is dropped, which leaves
            // the blend short of that weight instead of reading out of range.
            if (weight == 0.0f) continue;
            const std::uint16_t bone = indices[v][k];
            if (bone < boneMatrices.size()) blended += boneMatrices[bone] * weight;
        }
        skinnedPositions[v] = Vec3(blended * Vec4(positions[v], 1.0f));
        if (withNormals) {
            // The blend's upper 3x3 turns the normal, which is then renormalised; a result of zero
            // length falls back to the unskinned normal.
            const Vec3 normal = glm::mat3(blended) * (*normals)[v];
            const float length = glm::length(normal);
            (*skinnedNormals)[v] = length > 0 ? normal / length : (*normals)[v];
        }
    }
}

std::shared_ptr<Skinner> Skinner::rebound(std::vector<std::weak_ptr<Node>> bones,
                                          std::weak_ptr<Node> skeleton) const {
    auto copy = std::make_shared<Skinner>(std::move(bones), inverseBindMatrices_, weights_);
    copy->skeleton_ = std::move(skeleton);
    return copy;
}

NodePtr skeletonRoot(const NodePtr& node) {
    if (!node) return nullptr;
    // Climbs while the parent is still a bone and returns the highest bone reached.
    auto climb = [](NodePtr bone) {
        for (NodePtr parent = bone->parent(); parent && parent->isBone(); parent = parent->parent())
            bone = parent;
        return bone;
    };
    if (node->isBone()) return climb(node);
    if (node->skinner()) {
        if (NodePtr skeleton = node->skinner()->skeleton()) return skeleton;
    }
    // Searches breadth first, so a bone nearer to the node wins over a deeper one.
    std::deque<NodePtr> queue(node->childNodes().begin(), node->childNodes().end());
    while (!queue.empty()) {
        NodePtr next = queue.front();
        queue.pop_front();
        if (next->isBone()) return climb(next);
        queue.insert(queue.end(), next->childNodes().begin(), next->childNodes().end());
    }
    return node;
}

}  // namespace platform::scene
