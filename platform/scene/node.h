#pragma once
// A node of the scene graph: a name, children in order, a local position / orientation /
// scale, and what it carries (geometry with a skinner, a light, a camera) plus the
// animations running on it.
//
// Model values are what callers set. Animations never change them: evaluateAnimations
// computes presentation values (model values with the animations applied) for a time,
// which the renderer draws. A scene is used by one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/scene/animation.h"
#include "platform/scene/camera.h"
#include "platform/scene/geometry.h"
#include "platform/scene/light.h"
#include "platform/scene/math.h"

namespace platform::scene {

class Skinner;
class Node;
using NodePtr = std::shared_ptr<Node>;

class Node : public std::enable_shared_from_this<Node> {
  public:
    Node() = default;
    explicit Node(std::string name) : name_(std::move(name)) {}
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    static NodePtr make(std::string name = {}) { return std::make_shared<Node>(std::move(name)); }

    // An empty name means the node has none.
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Hierarchy. Adding a node that has a parent moves it.
    NodePtr parent() const { return parent_.lock(); }
    const std::vector<NodePtr>& childNodes() const { return children_; }
    void addChildNode(NodePtr child);
    void insertChildNode(NodePtr child, size_t index);
    void removeFromParentNode();
    // The first node with that name: a child, or with `recursively` any descendant, depth
    // first with children in order. Never this node itself.
    NodePtr childNode(std::string_view name, bool recursively = true) const;
    // This node, then every descendant depth first, children in order.
    void enumerateHierarchy(const std::function<void(Node&)>& visit);

    // Local transform (relative to the parent).
    const Vec3& position() const { return position_; }
    void setPosition(const Vec3& position) { position_ = position; }
    const Quat& orientation() const { return orientation_; }
    void setOrientation(const Quat& orientation) { orientation_ = orientation; }
    const Vec3& scale() const { return scale_; }
    void setScale(const Vec3& scale) { scale_ = scale; }
    Vec3 eulerAngles() const { return eulerFromQuat(orientation_); }
    void setEulerAngles(const Vec3& angles) { orientation_ = quatFromEuler(angles); }
    AxisAngle rotation() const { return axisAngleFromQuat(orientation_); }
    void setRotation(const AxisAngle& rotation) { orientation_ = quatFromAxisAngle(rotation); }
    Mat4 transform() const { return composeTransform(position_, orientation_, scale_); }
    void setTransform(const Mat4& transform);

    // World transform (through every ancestor). Setting a world value changes the local
    // one so that the world value results under the current ancestors.
    Mat4 worldTransform() const;
    Vec3 worldPosition() const { return Vec3(worldTransform()[3]); }
    void setWorldPosition(const Vec3& position);
    Quat worldOrientation() const;
    void setWorldOrientation(const Quat& orientation);

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    // A hint that the node moves between frames (kept for callers; drawing ignores it).
    bool isMovable() const { return movable_; }
    void setMovable(bool movable) { movable_ = movable; }
    bool isCastingShadow() const { return castsShadow_; }
    void setCastingShadow(bool casts) { castsShadow_ = casts; }
    std::uint32_t categoryBitMask() const { return categoryBitMask_; }
    void setCategoryBitMask(std::uint32_t mask) { categoryBitMask_ = mask; }
    // Set by the model import on nodes that are skeleton bones (skinned-to or animated).
    bool isBone() const { return isBone_; }
    void setIsBone(bool bone) { isBone_ = bone; }

    const GeometryPtr& geometry() const { return geometry_; }
    void setGeometry(GeometryPtr geometry) { geometry_ = std::move(geometry); }
    const std::shared_ptr<Skinner>& skinner() const { return skinner_; }
    void setSkinner(std::shared_ptr<Skinner> skinner) { skinner_ = std::move(skinner); }
    const std::shared_ptr<Light>& light() const { return light_; }
    void setLight(std::shared_ptr<Light> light) { light_ = std::move(light); }
    const std::shared_ptr<Camera>& camera() const { return camera_; }
    void setCamera(std::shared_ptr<Camera> camera) { camera_ = std::move(camera); }

    // The box of this node's geometry and of its descendants', in this node's space. A
    // skinned geometry counts as posed by its bones' current model values.
    BoundingBox boundingBox() const;

    // Animations, by key, in the order they were added. Adding under a key in use
    // replaces that animation.
    void addAnimation(KeyframeAnimationPtr animation, const std::string& key);
    void addAnimationPlayer(AnimationPlayerPtr player, const std::string& key);
    std::vector<std::string> animationKeys() const;
    AnimationPlayerPtr animationPlayer(std::string_view key) const;
    void removeAnimation(std::string_view key);
    void removeAllAnimations() { animations_.clear(); }

    // Presentation values of this subtree at scene time `time`, below `parentWorld`.
    void evaluateAnimations(double time, const Mat4& parentWorld);
    // Below this node's current model parents.
    void evaluateAnimations(double time);
    const Vec3& presentationPosition() const { return presentation_.position; }
    const Quat& presentationOrientation() const { return presentation_.orientation; }
    const Vec3& presentationScale() const { return presentation_.scale; }
    const Mat4& presentationWorldTransform() const { return presentation_.world; }

    // A deep copy of this subtree: new nodes with the same values and animations, sharing
    // geometry, lights and cameras; skinners are rebound to the copied bones.
    NodePtr clone() const;

  private:
    NodePtr cloneTree(std::vector<std::pair<const Node*, NodePtr>>& copies) const;

    std::string name_;
    std::weak_ptr<Node> parent_;
    std::vector<NodePtr> children_;

    Vec3 position_{0};
    Quat orientation_{1, 0, 0, 0};
    Vec3 scale_{1};

    bool hidden_ = false;
    bool movable_ = false;
    bool castsShadow_ = true;
    bool isBone_ = false;
    std::uint32_t categoryBitMask_ = 1;

    GeometryPtr geometry_;
    std::shared_ptr<Skinner> skinner_;
    std::shared_ptr<Light> light_;
    std::shared_ptr<Camera> camera_;

    std::vector<std::pair<std::string, AnimationPlayerPtr>> animations_;

    struct Presentation {
        Vec3 position{0};
        Quat orientation{1, 0, 0, 0};
        Vec3 scale{1};
        Mat4 world{1};
    };
    Presentation presentation_;
};

}  // namespace platform::scene
