#pragma once
// Moving a dance's bone tracks from the reference skeleton (where they were keyed) onto an
// avatar's bone. Orientations are carried through world space so that bones with other
// rest orientations make the same world motion; positions scale by the ratio of the two
// bones' lengths. Each retargeted orientation or position track is followed by a short
// pause of the calling thread (the setting "/scene/retargetPauseMilliseconds", 4 ms
// unless set), which spreads the work of a long dance.

#include <vector>

#include "platform/scene/animation.h"
#include "platform/scene/node.h"

namespace korvane::retargeting {

using platform::scene::NodePtr;
using platform::scene::Vec3;
using platform::scene::Vec4;

// For every key-frame quaternion m (x, y, z, w): with A the source's world orientation,
// E its parent's (or its skeleton root's own orientation without a parent), T the bone's
// and P the bone's parent's, W = E·m and the result is P⁻¹·W·(A⁻¹·T), negated when A and W
// point into opposite hemispheres.
std::vector<Vec4> retargetOrientations(const NodePtr& source, const NodePtr& bone,
                                       const std::vector<Vec4>& values);

// The animation's values (read as 3-vectors) times |bone position| / |source position|;
// unchanged when the source bone has (nearly) no length.
std::vector<Vec3> retargetPositions(const platform::scene::KeyframeAnimation& animation,
                                    const NodePtr& source, const NodePtr& bone);

// Changes a key-frame animation in place by its key path ("orientation", "position";
// "scale" keeps its values) and returns it.
platform::scene::KeyframeAnimationPtr retargetAnimation(
    platform::scene::KeyframeAnimationPtr animation, const NodePtr& source, const NodePtr& bone);

}  // namespace korvane::retargeting
