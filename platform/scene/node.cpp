/*
 * Keeps a scene-graph node's tree links, local and world transforms, bounds, keyed animations and
 * deep copies. A parent owns its children through shared pointers and each child holds its parent
 * weakly, so a subtree lives as long as its root is held. World values are recomputed on each call
 * by walking up the parents, with nothing cached. evaluateAnimations walks down from a given
 * parent world and writes presentation values, leaving model values untouched. clone first copies
 * the tree, then rebinds skinners once every copy exists.
 */
#include "platform/scene/node.h"

#include <algorithm>

#include "platform/scene/skinner.h"

namespace platform::scene {

void Node::addChildNode(NodePtr child) {
    insertChildNode(std::move(child), children_.size());
}

void Node::insertChildNode(NodePtr child, size_t index) {
    // A null child, or this node itself, is ignored.
    if (!child || child.get() == this) return;
    // Detaching first keeps the child in one parent's list only; inside the same parent it moves,
    // e.g. [a,b,c] with a inserted at 3 becomes [b,c] and then [b,c,a], since the index is clamped
    // to 2.
    child->removeFromParentNode();
    child->parent_ = weak_from_this();
    children_.insert(children_.begin() + std::min(index, children_.size()), std::move(child));
}

void Node::removeFromParentNode() {
    // The parent is locked into a local so it stays alive through the erase; parent_ is cleared
    // even when the parent is already gone.
    NodePtr parent = parent_.lock();
    parent_.reset();
    if (!parent) return;
    auto& siblings = parent->children_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const NodePtr& n) { return n.get() == this; }),
                   siblings.end());
}

NodePtr Node::childNode(std::string_view name, bool recursively) const {
    // A child's whole subtree is searched before its next sibling, so a deep match under an
    // earlier child wins over a later direct child.
    for (const NodePtr& child : children_) {
        if (child->name_ == name) return child;
        if (recursively) {
            if (NodePtr found = child->childNode(name, true)) return found;
        }
    }
    return nullptr;
}

void Node::enumerateHierarchy(const std::function<void(Node&)>& visit) {
    visit(*this);
    // Copy: the visitor may change the children.
    const std::vector<NodePtr> children = children_;
    for (const NodePtr& child : children) child->enumerateHierarchy(visit);
}

void Node::setTransform(const Mat4& transform) {
    decomposeTransform(transform, position_, orientation_, scale_);
}

Mat4 Node::worldTransform() const {
    Mat4 world = transform();
    // Ancestors multiply on the left, nearest first: for C under B under A this gives A*B*C, from
    // model values only.
    for (NodePtr ancestor = parent(); ancestor; ancestor = ancestor->parent())
        world = ancestor->transform() * world;
    return world;
}

void Node::setWorldPosition(const Vec3& position) {
    const NodePtr parentNode = parent();
    // The world point is taken into the parent's space so the local position reproduces it;
    // orientation and scale stay as they are.
    position_ = parentNode ? Vec3(glm::inverse(parentNode->worldTransform()) * Vec4(position, 1.0f))
                           : position;
}

Quat Node::worldOrientation() const {
    Quat world = orientation_;
    // Only orientations compose here; ancestor scales and positions play no part.
    for (NodePtr ancestor = parent(); ancestor; ancestor = ancestor->parent()) {
        world = ancestor->orientation_ * world;
    }
    return world;
}

void Node::setWorldOrientation(const Quat& orientation) {
    const NodePtr parentNode = parent();
    orientation_ =
        parentNode ? glm::inverse(parentNode->worldOrientation()) * orientation : orientation;
}

BoundingBox Node::boundingBox() const {
    BoundingBox box;
    if (geometry_ && geometry_->kind() == Geometry::Kind::mesh) {
        if (skinner_) {
            std::vector<Vec3> skinned;
            skinner_->skin(skinner_->boneMatrices(false), geometry_->sources().positions, nullptr,
                           skinned, nullptr);
            // The skinned points are mapped by the inverse of this node's world transform so they
            // join the box in its own space.
            const Mat4 toLocal = glm::inverse(worldTransform());
            for (const Vec3& p : skinned) box.add(Vec3(toLocal * Vec4(p, 1.0f)));
        } else {
            box.add(geometry_->boundingBox());
        }
    }
    for (const NodePtr& child : children_)
        box.add(child->boundingBox().transformed(child->transform()));
    return box;
}

void Node::addAnimation(KeyframeAnimationPtr animation, const std::string& key) {
    if (!animation) return;
    addAnimationPlayer(std::make_shared<AnimationPlayer>(std::move(animation)), key);
}

void Node::addAnimationPlayer(AnimationPlayerPtr player, const std::string& key) {
    if (!player) return;
    // Removing first keeps keys unique, and the replacement goes to the end of the order.
    removeAnimation(key);
    animations_.emplace_back(key, std::move(player));
}

std::vector<std::string> Node::animationKeys() const {
    std::vector<std::string> keys;
    keys.reserve(animations_.size());
    for (const auto& [key, player] : animations_) keys.push_back(key);
    return keys;
}

AnimationPlayerPtr Node::animationPlayer(std::string_view key) const {
    for (const auto& [existing, player] : animations_) {
        if (existing == key) return player;
    }
    return nullptr;
}

void Node::removeAnimation(std::string_view key) {
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                     [&](const auto& entry) { return entry.first == key; }),
                      animations_.end());
}

void Node::evaluateAnimations(double time) {
    const NodePtr parentNode = parent();
    // The parent's model world is used, because its presentation may be from another time.
    evaluateAnimations(time, parentNode ? parentNode->worldTransform() : Mat4(1.0f));
}

void Node::evaluateAnimations(double time, const Mat4& parentWorld) {
    // Each call starts again from model values, and animations blend in order from the result so
    // far: position 0, then value 10 at weight 0.5 gives 5, then 20 at weight 1 gives 20.
    Presentation& p = presentation_;
    p.position = position_;
    p.orientation = orientation_;
    p.scale = scale_;
    std::vector<std::string> finished;
    for (const auto& [key, player] : animations_) {
        const AnimationPlayer::Sample sample = player->sampleAt(time);
        const KeyframeAnimation& animation = *player->animation();
        // Keys are gathered and removed after the loop, which iterates animations_; a finished
        // sample that is still active is applied this time.
        if (sample.finished && animation.timing.removedOnCompletion) finished.push_back(key);
        if (!sample.active) continue;
        if (animation.keyPath == "position") {
            if (auto value = animation.sampleVector(sample.progress))
                p.position = glm::mix(p.position, *value, sample.weight);
        } else if (animation.keyPath == "scale") {
            if (auto value = animation.sampleVector(sample.progress))
                p.scale = glm::mix(p.scale, *value, sample.weight);
        } else if (animation.keyPath == "orientation") {
            if (auto value = animation.sampleOrientation(sample.progress)) {
                p.orientation = glm::normalize(glm::slerp(p.orientation, *value, sample.weight));
            }
        }
    }
    for (const std::string& key : finished) removeAnimation(key);
    // Children receive the presentation world, so they follow their parent's animated pose.
    p.world = parentWorld * composeTransform(p.position, p.orientation, p.scale);
    for (const NodePtr& child : children_) child->evaluateAnimations(time, p.world);
}

NodePtr Node::clone() const {
    std::vector<std::pair<const Node*, NodePtr>> copies;
    NodePtr root = cloneTree(copies);
    auto copyOf = [&](const NodePtr& original) -> std::weak_ptr<Node> {
        if (!original) return {};
        for (const auto& [source, copy] : copies) {
            if (source == original.get()) return copy;
        }
        // A node outside the subtree maps to the original node itself.
        return original;  // outside the cloned subtree: keep pointing at it
    };
    // Rebinding waits for the whole tree, because a bone may be copied after the node it skins.
    for (const auto& [source, copy] : copies) {
        if (!source->skinner_) continue;
        std::vector<std::weak_ptr<Node>> bones;
        bones.reserve(source->skinner_->bones().size());
        for (const auto& bone : source->skinner_->bones()) bones.push_back(copyOf(bone.lock()));
        copy->skinner_ =
            source->skinner_->rebound(std::move(bones), copyOf(source->skinner_->skeleton()));
    }
    return root;
}

NodePtr Node::cloneTree(std::vector<std::pair<const Node*, NodePtr>>& copies) const {
    auto copy = std::make_shared<Node>(name_);
    copy->position_ = position_;
    copy->orientation_ = orientation_;
    copy->scale_ = scale_;
    copy->hidden_ = hidden_;
    copy->movable_ = movable_;
    copy->castsShadow_ = castsShadow_;
    copy->isBone_ = isBone_;
    copy->categoryBitMask_ = categoryBitMask_;
    copy->geometry_ = geometry_;
    // This skinner still refers to the original bones until clone rebinds it.
    copy->skinner_ = skinner_;
    copy->light_ = light_;
    copy->camera_ = camera_;
    copy->presentation_ = presentation_;
    for (const auto& [key, player] : animations_) {
        // Each animation gets a new player sharing the same animation.
        copy->animations_.emplace_back(key, std::make_shared<AnimationPlayer>(player->animation()));
    }
    copies.emplace_back(this, copy);
    for (const NodePtr& child : children_) copy->addChildNode(child->cloneTree(copies));
    return copy;
}

}  // namespace platform::scene
