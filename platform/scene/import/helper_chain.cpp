/*
 * Flattens chains of helper nodes into one node: the static transform is the product of the chain,
 * and when helpers carry their own keys the product is sampled at every key time of the chain.
 * Channel::transformAt supplies each element's transform at a given time, and sampleKeys
 * interpolates one key list.
 */
#include "platform/scene/import/helper_chain.h"

#include <algorithm>

namespace platform::scene::import {

namespace {

constexpr std::string_view kHelperMarker = "_$AssimpFbx$_";

// keys must be non-empty and sorted by time; times outside them are clamped. Example: keys at 0
// and 2 and time 0.5 give fraction 0.25 between them.
template <class T, class Mix>
T sampleKeys(const std::vector<std::pair<double, T>>& keys, double time, Mix mix) {
    if (time <= keys.front().first) return keys.front().second;
    if (time >= keys.back().first) return keys.back().second;
    const auto upper =
        std::upper_bound(keys.begin(), keys.end(), time,
                         [](double t, const std::pair<double, T>& key) { return t < key.first; });
    const auto lower = upper - 1;
    const double span = upper->first - lower->first;
    const float fraction = span > 0 ? float((time - lower->first) / span) : 1.0f;
    return mix(lower->second, upper->second, fraction);
}

}  // namespace

// Example: "Arm_$AssimpFbx$_PreRotation" gives "Arm"; a marker at the very start gives an empty
// name.
std::optional<std::string> helperOwner(std::string_view name) {
    const size_t at = name.find(kHelperMarker);
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(name.substr(0, at));
}

// Parts without keys come from decomposing staticTransform.
Mat4 Channel::transformAt(double time, const Mat4& staticTransform) const {
    Vec3 position, scale;
    Quat rotation;
    decomposeTransform(staticTransform, position, rotation, scale);
    if (!positions.empty()) {
        position = sampleKeys(positions, time, [](const Vec3& a, const Vec3& b, float f) {
            return glm::mix(a, b, f);
        });
    }
    if (!rotations.empty()) {
        rotation = sampleKeys(rotations, time, [](const Quat& a, const Quat& b, float f) {
            return glm::slerp(a, b, f);
        });
    }
    if (!scalings.empty()) {
        scale = sampleKeys(scalings, time,
                           [](const Vec3& a, const Vec3& b, float f) { return glm::mix(a, b, f); });
    }
    return composeTransform(position, glm::normalize(rotation), scale);
}

// Top first means the node's own transform is the rightmost factor and applies to points first.
Mat4 foldedTransform(const std::vector<ChainElement>& chain) {
    Mat4 product(1.0f);
    for (const ChainElement& element : chain) product = product * element.staticTransform;
    return product;
}

std::optional<Channel> foldedChannel(const std::vector<ChainElement>& chain) {
    if (chain.empty()) return std::nullopt;
    // Only helpers count here: chain.end() - 1 leaves out the node itself.
    const bool helpersAnimated = std::any_of(
        chain.begin(), chain.end() - 1,
        [](const ChainElement& element) { return element.channel && !element.channel->empty(); });
    const Channel* own = chain.back().channel;
    if (!helpersAnimated) {
        if (own && !own->empty()) return *own;
        return std::nullopt;
    }

    // Key times of every element, merged and deduplicated, so each helper's keys are kept exactly
    // in the folded tracks; between them the folded tracks interpolate the product.
    std::vector<double> times;
    for (const ChainElement& element : chain) {
        if (!element.channel) continue;
        for (const auto& key : element.channel->positions) times.push_back(key.first);
        for (const auto& key : element.channel->rotations) times.push_back(key.first);
        for (const auto& key : element.channel->scalings) times.push_back(key.first);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    Channel folded;
    Quat previous(1, 0, 0, 0);
    for (double time : times) {
        Mat4 product(1.0f);
        // Elements without a channel contribute their static transform unchanged.
        for (const ChainElement& element : chain) {
            product = product * (element.channel
                                     ? element.channel->transformAt(time, element.staticTransform)
                                     : element.staticTransform);
        }
        Vec3 position, scale;
        Quat rotation;
        decomposeTransform(product, position, rotation, scale);
        // Keep neighbouring keys in one hemisphere so interpolation takes the short way.
        if (!folded.rotations.empty() && glm::dot(previous, rotation) < 0) rotation = -rotation;
        previous = rotation;
        // All three tracks get a key at every time, even parts that never change.
        folded.positions.emplace_back(time, position);
        folded.rotations.emplace_back(time, rotation);
        folded.scalings.emplace_back(time, scale);
    }
    return folded;
}

}  // namespace platform::scene::import
