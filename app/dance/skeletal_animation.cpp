// Applying a dance to an avatar: the skeleton operations of VirtualObject.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "app/dance/skeletal_retargeting.h"
#include "app/dance/virtual_object.h"
#include "platform/scene/skinner.h"

namespace korvane {

namespace scene = platform::scene;
using scene::NodePtr;

namespace {

// The threads that retarget one dance's tracks, the calling one included.
constexpr size_t kRetargetingThreads = 8;

// A track of the dance with the two avatar nodes it plays through.
struct BoundTrack {
    std::string key;
    scene::KeyframeAnimationPtr animation;
    NodePtr source;  // the reference-skeleton bone ("…_a")
    NodePtr bone;    // the avatar's bone
};

std::string exportedName(std::string name) {
    const std::string_view from = VirtualObject::kBonePrefix;
    const std::string_view to = VirtualObject::kExportedBonePrefix;
    for (size_t at = name.find(from); at != std::string::npos;
         at = name.find(from, at + to.size())) {
        name.replace(at, from.size(), to);
    }
    return name;
}

// Where a walk over a dance's skeleton starts: its skeleton root, or that root's parent
// when the root has no children. None when there is no such node.
NodePtr walkStart(const NodePtr& node) {
    NodePtr start = scene::skeletonRoot(node);
    if (start && start->childNodes().empty()) start = start->parent();
    return start;
}

// Visits every track below `start` (a node's own tracks before its children, depth first)
// that has an animation, a named node, a reference bone and an avatar bone below `target`.
void forEachBoundTrack(const NodePtr& start, const NodePtr& target,
                       const std::function<void(const BoundTrack&)>& visit) {
    const std::string& name = start->name();
    for (const std::string& key : start->animationKeys()) {
        const scene::AnimationPlayerPtr player = start->animationPlayer(key);
        if (!player || !player->animation() || name.empty()) continue;
        NodePtr source = target->childNode(name + VirtualObject::kReferenceSuffix);
        if (!source) continue;
        NodePtr bone = target->childNode(exportedName(name));
        if (!bone) bone = target->childNode(name);
        if (!bone) continue;
        visit({key, player->animation(), std::move(source), std::move(bone)});
    }
    for (const NodePtr& child : start->childNodes()) forEachBoundTrack(child, target, visit);
}

}  // namespace

VirtualObject::AppliedAnimation VirtualObject::applySkeletalAnimation(
    const scene::Scene& animationScene, const std::string& key,
    const scene::AnimationSettings& settings, const NodePtr& target,
    const std::function<bool()>& shouldStop) {
    AppliedAnimation applied;
    const NodePtr start = walkStart(animationScene.rootNode());
    if (!start || !target) return applied;
    // Each track's copy of its animation, timed by the settings, in the order of the walk.
    struct Retargeted {
        BoundTrack track;
        scene::KeyframeAnimationPtr animation;
        size_t keyFrames;
    };
    std::vector<Retargeted> tracks;
    bool eventsPending = !settings.animationEvents.empty();
    bool delegatePending = !settings.delegate.expired();
    forEachBoundTrack(start, target, [&](const BoundTrack& track) {
        auto animation = std::make_shared<scene::KeyframeAnimation>(*track.animation);
        scene::AnimationTiming& timing = animation->timing;
        timing.beginTime = settings.beginTime;
        timing.timeOffset = settings.timeOffset;
        timing.repeatCount = settings.repeatCount;
        timing.repeatDuration = settings.repeatDuration;
        if (timing.duration == 0) timing.duration = settings.duration;
        timing.speed = settings.speed;
        timing.autoreverses = settings.autoreverses;
        timing.fillMode = settings.fillMode;
        timing.removedOnCompletion = settings.removedOnCompletion;
        timing.timingFunction = settings.timingFunction;
        timing.usesSceneTimeBase = settings.usesSceneTimeBase;
        timing.fadeInDuration = settings.fadeInDuration;
        timing.fadeOutDuration = settings.fadeOutDuration;
        // Events and the delegate go to the first track only.
        if (eventsPending) {
            animation->animationEvents = settings.animationEvents;
            eventsPending = false;
        }
        if (delegatePending) {
            animation->delegate = settings.delegate;
            delegatePending = false;
        }
        const size_t keyFrames = animation->keyframeCount();
        tracks.push_back({track, std::move(animation), keyFrames});
    });

    // Each retargeted track pauses the thread that retargets it: a few threads share the
    // tracks, so that the pauses of a whole skeleton overlap. They only read the two
    // skeletons, which nothing changes meanwhile; the bones get their animations afterwards,
    // here and in the walk's order.
    std::atomic<size_t> nextTrack{0};
    std::atomic<bool> stopped{false};
    std::vector<char> done(tracks.size(), 0);
    auto retargetSome = [&] {
        for (size_t i = nextTrack++; i < tracks.size(); i = nextTrack++) {
            if (stopped || (shouldStop && shouldStop())) {
                stopped = true;
                return;
            }
            Retargeted& each = tracks[i];
            each.animation =
                retargeting::retargetAnimation(each.animation, each.track.source, each.track.bone);
            done[i] = 1;
        }
    };
    const size_t helpers = tracks.empty() ? 0 : std::min(tracks.size(), kRetargetingThreads) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t h = 0; h < helpers; ++h) threads.emplace_back(retargetSome);
    retargetSome();
    for (std::thread& thread : threads) thread.join();

    // Once stopped, the tracks after the first one left out are left out too.
    for (size_t i = 0; i < tracks.size() && done[i]; ++i) {
        const Retargeted& each = tracks[i];
        applied.keyFrameCount = std::max(applied.keyFrameCount, int(each.keyFrames));
        applied.duration = std::max(applied.duration, each.animation->timing.duration);
        each.track.bone->addAnimation(each.animation, each.track.key + "-" + key);
    }
    return applied;
}

void VirtualObject::applyPoseFrame(const NodePtr& animationNode, const std::string& /*key*/,
                                   size_t keyFrameIndex, const NodePtr& target) {
    const NodePtr start = animationNode ? walkStart(animationNode) : nullptr;
    if (!start || !target) return;
    forEachBoundTrack(start, target, [&](const BoundTrack& track) {
        const scene::KeyframeAnimation& animation = *track.animation;
        if (animation.keyPath == "orientation") {
            const auto values =
                retargeting::retargetOrientations(track.source, track.bone, animation.vec4Values());
            if (keyFrameIndex < values.size())
                track.bone->setOrientation(scene::fromXYZW(values[keyFrameIndex]));
        } else if (animation.keyPath == "position") {
            const auto values = retargeting::retargetPositions(animation, track.source, track.bone);
            if (keyFrameIndex < values.size()) track.bone->setPosition(values[keyFrameIndex]);
        } else if (animation.keyPath == "scale") {
            const auto values = animation.vec3Values();
            if (keyFrameIndex < values.size()) track.bone->setScale(values[keyFrameIndex]);
        }
    });
}

void removeAllAnimationsRecursively(scene::Node& node) {
    node.enumerateHierarchy([](scene::Node& each) { each.removeAllAnimations(); });
}

}  // namespace korvane
