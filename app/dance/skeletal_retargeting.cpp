/*
 * Converts a dance's keyframe values from a reference bone to an avatar bone. Orientations are
 * re-expressed through both bones' rest world orientations and those of their parents. Positions
 * are scaled by the ratio of the two bones' rest offset lengths, and scale values pass through
 * unchanged. Each orientation or position conversion ends with a pause read from the settings, 4
 * ms by default.
 */
#include "app/dance/skeletal_retargeting.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "app/core/settings.h"
#include "platform/scene/skinner.h"

namespace korvane::retargeting {

namespace scene = platform::scene;
using scene::Quat;

namespace {

// Below this a source bone counts as having no length: dividing by it would blow the
// positions up to infinity.
constexpr float kShortestSourceLength = 1e-6f;

void pauseAfterTrack() {
    // A setting of zero or less turns the pause off.
    const double milliseconds =
        Settings::shared().number("/scene/retargetPauseMilliseconds").value_or(4.0);
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
}

// The world orientation of a node's parent; a node without one takes its skeleton root's
// own orientation.
Quat parentOrientation(const NodePtr& node) {
    if (NodePtr parent = node->parent()) return parent->worldOrientation();
    return scene::skeletonRoot(node)->orientation();
}

// Conjugate over squared norm, so that quaternions that are not quite unit still invert.
Quat inverse(const Quat& q) {
    const float norm = glm::dot(q, q);
    return glm::conjugate(q) / norm;
}

}  // namespace

std::vector<Vec4> retargetOrientations(const NodePtr& source, const NodePtr& bone,
                                       const std::vector<Vec4>& values) {
    const Quat a = source->worldOrientation();
    const Quat e = parentOrientation(source);
    const Quat t = bone->worldOrientation();
    const Quat p = parentOrientation(bone);
    // restDifference carries the reference bone's rest orientation onto the avatar bone's. Each
    // keyframe is lifted into world space by the reference parent e and then brought into the
    // avatar parent's space. With identical rest poses and parents, every factor is the identity
    // and the values come out unchanged.
    const Quat restDifference = inverse(a) * t;
    const Quat parentInverse = inverse(p);
    std::vector<Vec4> result;
    result.reserve(values.size());
    for (const Vec4& value : values) {
        const Quat w = e * scene::fromXYZW(value);
        Quat r = parentInverse * w * restDifference;
        // q and -q are the same rotation. The sign of each result is picked by comparing the
        // keyframe's world rotation with the reference bone's rest orientation.
        if (glm::dot(a, w) < 0) r = -r;
        result.push_back(scene::toXYZW(r));
    }
    pauseAfterTrack();
    return result;
}

std::vector<Vec3> retargetPositions(const scene::KeyframeAnimation& animation,
                                    const NodePtr& source, const NodePtr& bone) {
    std::vector<Vec3> values = animation.vec3Values();
    const float sourceLength = glm::length(source->position());
    // For example, a reference bone 0.2 from its parent and an avatar bone 0.3 from its parent
    // scale every position by 1.5. A reference length under the threshold leaves the values
    // unscaled.
    if (sourceLength > kShortestSourceLength) {
        const float ratio = glm::length(bone->position()) / sourceLength;
        for (Vec3& value : values) value *= ratio;
    }
    pauseAfterTrack();
    return values;
}

scene::KeyframeAnimationPtr retargetAnimation(scene::KeyframeAnimationPtr animation,
                                              const NodePtr& source, const NodePtr& bone) {
    // A null animation, one with no key path or one with an unknown key path comes back unchanged
    // and with no pause. Otherwise the animation is changed in place and returned.
    if (!animation || animation->keyPath.empty()) return animation;
    if (animation->keyPath == "orientation") {
        animation->values = retargetOrientations(source, bone, animation->vec4Values());
    } else if (animation->keyPath == "position") {
        animation->values = retargetPositions(*animation, source, bone);
    } else if (animation->keyPath == "scale") {
        // Scale values are written back as the same vectors, with no pause.
        animation->values = animation->vec3Values();
    }
    return animation;
}

}  // namespace korvane::retargeting
