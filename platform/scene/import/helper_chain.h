#pragma once
// Folding of FBX helper chains. Assimp keeps an FBX node's pivots and pre/post rotations
// as a line of helper nodes named "<node>_$AssimpFbx$_<part>" above the node itself, and
// puts the animation either on the node (values of the whole chain) or on the helpers
// (each helper's own part). Folding makes one node whose transform is the chain's product
// and whose tracks give that product over time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/math.h"

namespace platform::scene::import {

// "<node>_$AssimpFbx$_<part>" → "<node>"; none for an ordinary name.
std::optional<std::string> helperOwner(std::string_view name);

// One animation channel in seconds; every list may be empty.
struct Channel {
    std::vector<std::pair<double, Vec3>> positions;
    std::vector<std::pair<double, Quat>> rotations;
    std::vector<std::pair<double, Vec3>> scalings;

    bool empty() const { return positions.empty() && rotations.empty() && scalings.empty(); }
    // The transform at `time` (linear, spherical for rotations, clamped at both ends); a
    // part without keys keeps the static transform's part.
    Mat4 transformAt(double time, const Mat4& staticTransform) const;
};

struct ChainElement {
    std::string name;
    Mat4 staticTransform{1};
    const Channel* channel = nullptr;  // this element's own animation, if any
};

// The folded node's static transform: the product of the chain, top first.
Mat4 foldedTransform(const std::vector<ChainElement>& chain);

// The folded node's channel. `chain` runs from the topmost helper to the node itself.
// Without helper channels the node's own channel already holds the whole chain and is
// returned as it is; otherwise the product is sampled at every key time of the chain.
// None when nothing in the chain is animated.
std::optional<Channel> foldedChannel(const std::vector<ChainElement>& chain);

}  // namespace platform::scene::import
