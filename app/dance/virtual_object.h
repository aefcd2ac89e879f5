#pragma once
// The scene node of one avatar. It reads the avatar's model file once, normalises its
// skeleton and materials, scales it to a known size, measures where a camera should stand
// and how far the feet are below the origin, and carries the hidden reference skeleton
// ("…_a" bones) that dance animations are retargeted through onto the avatar's bones.
//
// Create with make() (nothing is read until load()) or makeLoaded() for a copy of an
// avatar that is already loaded. Not locked: one thread at a time, and never two loads of
// one object at once.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/scene/animation.h"
#include "platform/scene/node.h"
#include "platform/scene/scene.h"

namespace korvane {

class VirtualObject : public platform::scene::Node {
    struct Key {
        explicit Key() = default;
    };

  public:
    enum class LoadingType { notLoaded, loadingNow, loaded };

    // Placement data measured by load, and where loading stands.
    struct VirtualInfo {
        float cameraX = 0;
        float cameraY = 0;
        float cameraZ = 0;
        float maxHeight = 0;     // top of the model's box along its height axis, unscaled
        float yPosition = 0;     // lift that puts the left toe on the floor
        float initialScale = 1;  // 0.001, 0.01 or 1
        LoadingType loadingStatus = LoadingType::notLoaded;

        bool operator==(const VirtualInfo&) const = default;
    };

    // Names the model files use and the code relies on.
    static constexpr const char* kNodeName = "Virtual object root node";
    static constexpr const char* kExportedBonePrefix = "Armature_mixamorig_";
    static constexpr const char* kBonePrefix = "mixamorig:";
    static constexpr const char* kHipsName = "mixamorig:Hips";
    static constexpr const char* kLeftToeName = "mixamorig:LeftToeBase";
    static constexpr const char* kHeadName = "head";
    static constexpr const char* kBodyName = "model_T";
    static constexpr const char* kArmatureName = "Armature";
    static constexpr const char* kReferenceSuffix = "_a";
    static constexpr const char* kReferenceResource = "mirtan_T_pose_fixed.fbx";

    // A new, empty object for a model file.
    static std::shared_ptr<VirtualObject> make(std::filesystem::path modelURL);
    // An object over nodes that are already loaded (a clone's wrapper node and the
    // original's info): with `loaded` info the wrapper is attached at once.
    static std::shared_ptr<VirtualObject> makeLoaded(std::filesystem::path modelURL,
                                                     platform::scene::NodePtr wrapperNode,
                                                     VirtualInfo info);

    VirtualObject(Key, std::filesystem::path modelURL);
    ~VirtualObject() override;

    const VirtualInfo& info() const { return info_; }
    void setInfo(const VirtualInfo& info) { info_ = info; }
    const std::filesystem::path& modelURL() const { return modelURL_; }
    const platform::scene::NodePtr& wrapperNode() const { return wrapperNode_; }

    // Reads the model on the caller's thread; does nothing unless not loaded. A model that
    // cannot be imported leaves the object empty and not loaded, so a later load tries again.
    virtual void load();
    // Scales `node` to a known size from its box and sets the camera values.
    virtual void fitToBoundingBox(platform::scene::Node& node);
    // Moves the model scene's top-level nodes into the wrapper and attaches the wrapper.
    virtual void addModelNodes(const platform::scene::Scene& modelScene);
    // Adds the reference skeleton from the app's resources, hidden, when it is there.
    virtual void addTPose();
    // Adds a model file's top-level nodes to the wrapper with "_a" appended to every name.
    // A reference file that cannot be imported stops the process.
    virtual void addPoseScene(const std::filesystem::path& address, bool hidden);

    struct AppliedAnimation {
        int keyFrameCount = 0;  // the largest key-frame count of the tracks added
        double duration = 0;    // the longest of their durations, seconds
        bool operator==(const AppliedAnimation&) const = default;
    };

    // Retargets every bone track of an animation scene from the reference skeleton onto the
    // matching bones below `target` (the node that holds the avatar) and adds it there
    // under "<track key>-<key>". Nothing applicable gives (0, 0). Retargeting a whole dance
    // takes a while (each track pauses the thread that retargets it): a few short-lived
    // threads share the tracks and only read the two skeletons, which must not change
    // meanwhile; the animations are added on the calling thread once all are done.
    // `shouldStop` is asked before each track, from any of those threads: once it says so,
    // the tracks not yet retargeted, and all after them, are left out.
    static AppliedAnimation applySkeletalAnimation(
        const platform::scene::Scene& animationScene, const std::string& key,
        const platform::scene::AnimationSettings& settings, const platform::scene::NodePtr& target,
        const std::function<bool()>& shouldStop = {});
    // Poses the matching bones below `target` at one key frame of the tracks below
    // `animationNode`, without animating. Tracks with fewer key frames are left out.
    static void applyPoseFrame(const platform::scene::NodePtr& animationNode,
                               const std::string& key, size_t keyFrameIndex,
                               const platform::scene::NodePtr& target);

  private:
    void fixArmature(platform::scene::Node& root);

    VirtualInfo info_;
    std::filesystem::path modelURL_;
    platform::scene::NodePtr wrapperNode_ = platform::scene::Node::make();
};

using VirtualObjectPtr = std::shared_ptr<VirtualObject>;

// Removes every animation of `node` and of all its descendants.
void removeAllAnimationsRecursively(platform::scene::Node& node);

}  // namespace korvane
