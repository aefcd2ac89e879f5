// ctest-label: scene
#include <gtest/gtest.h>

#include <cmath>

#include "platform/scene/node.h"
#include "platform/scene/skinner.h"

namespace scene = platform::scene;
using scene::Node;
using scene::NodePtr;
using scene::Quat;
using scene::Vec3;

namespace {

// A quarter turn in radians, as a float.
constexpr float kHalfPi = 1.5707964f;

void expectVec3Near(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f) {
    // Each component is checked on its own, so a failure names the index that is off.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

void expectSameQuat(const Quat& actual, const Quat& expected) {
    // A quaternion q and its negation −q give the same rotation, so the absolute dot product of
    // the two unit quaternions is compared with 1. Normalising first also lets scaled copies
    // match. For example, q against −q gives a dot of −1, whose absolute value is 1.
    EXPECT_NEAR(std::abs(glm::dot(glm::normalize(actual), glm::normalize(expected))), 1.0f, 1e-5f);
}

Quat about(const Vec3& axis, float angle) {
    // glm::angleAxis takes the angle first and expects the axis to be unit length.
    return glm::angleAxis(angle, axis);
}

}  // namespace

TEST(SceneMath, EulerAnglesTurnAboutZThenYThenX) {
    // R = Rx · Ry · Rz: the z turn is applied to a vector first.
    const Vec3 angles(0.3f, -0.7f, 1.1f);
    const Quat q = scene::quatFromEuler(angles);
    // In a quaternion product, the rightmost factor acts on a vector first, so this product turns
    // about z, then y, then x.
    expectSameQuat(q, about({1, 0, 0}, 0.3f) * about({0, 1, 0}, -0.7f) * about({0, 0, 1}, 1.1f));
    // A y angle of −0.7 stays inside (−π/2, π/2), away from gimbal lock, where the decomposition
    // would not be unique.
    expectVec3Near(scene::eulerFromQuat(q), angles);
    // A quarter turn about y takes +z to +x.
    expectVec3Near(scene::quatFromEuler({0, kHalfPi, 0}) * Vec3(0, 0, 1), {1, 0, 0});
}

TEST(SceneMath, AxisAngleAndTransformsRoundTrip) {
    // The axis is a rounding step short of unit length. A half angle of π/4 gives sin = cos ≈
    // 0.7071, hence the expected x = −0.7071 and w = 0.7071.
    const scene::AxisAngle rotation{{-0.99999994f, 0, 0}, kHalfPi};
    const Quat q = scene::quatFromAxisAngle(rotation);
    // quatXYZW puts w last, while Quat's own constructor takes w first, as in Quat(1, 0, 0, 0),
    // the identity.
    expectSameQuat(q, scene::quatXYZW(-0.70710677f, 0, 0, 0.70710677f));
    const scene::AxisAngle back = scene::axisAngleFromQuat(q);
    EXPECT_NEAR(back.angle, kHalfPi, 1e-5f);
    expectVec3Near(back.axis, {-1, 0, 0});
    // The identity's axis is arbitrary, so only its angle is checked.
    EXPECT_EQ(scene::axisAngleFromQuat(Quat(1, 0, 0, 0)).angle, 0.0f);

    Vec3 position, scale;
    Quat orientation;
    // A uniform scale keeps the decomposition unambiguous. The orientation can come back negated,
    // which expectSameQuat allows.
    scene::decomposeTransform(scene::composeTransform({1, 2, 3}, q, {2, 2, 2}), position,
                              orientation, scale);
    expectVec3Near(position, {1, 2, 3});
    expectVec3Near(scale, {2, 2, 2});
    expectSameQuat(orientation, q);
}

TEST(Node, ChildrenKeepTheirOrderAndMoveBetweenParents) {
    auto a = Node::make("a"), b = Node::make("b"), c = Node::make("c");
    a->addChildNode(b);
    a->addChildNode(c);
    b->addChildNode(Node::make("deep"));
    ASSERT_EQ(a->childNodes().size(), 2u);
    EXPECT_EQ(a->childNodes()[0], b);
    // By default the search reaches grandchildren. Passing false limits it to direct children.
    EXPECT_EQ(a->childNode("deep"), b->childNodes()[0]);
    EXPECT_EQ(a->childNode("deep", false), nullptr);
    EXPECT_EQ(a->childNode("a"), nullptr) << "never the node itself";

    // Adding a node to a new parent detaches it from the old one.
    c->addChildNode(b);  // moves
    EXPECT_EQ(a->childNodes().size(), 1u);
    EXPECT_EQ(b->parent(), c);
    b->removeFromParentNode();
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_TRUE(c->childNodes().empty());
}

TEST(Node, WorldValuesAreReadAndSetThroughTheAncestors) {
    auto root = Node::make("root");
    auto arm = Node::make("arm");
    root->addChildNode(arm);
    root->setPosition({0, 1, 0});
    root->setOrientation(about({0, 0, 1}, kHalfPi));
    root->setScale({2, 2, 2});
    arm->setPosition({1, 0, 0});
    // The arm's (1,0,0) is scaled by 2 to (2,0,0), turned a quarter about z to (0,2,0), then moved
    // by (0,1,0) to (0,3,0).
    expectVec3Near(arm->worldPosition(), {0, 3, 0});
    expectSameQuat(arm->worldOrientation(), about({0, 0, 1}, kHalfPi));

    arm->setWorldPosition({-4, 1, 0});
    // Inverted: (−4,1,0) minus (0,1,0) is (−4,0,0). Turning −π/2 about z gives (0,4,0), and
    // halving gives (0,2,0).
    expectVec3Near(arm->position(), {0, 2, 0});
    expectVec3Near(arm->worldPosition(), {-4, 1, 0});
    arm->setWorldOrientation(Quat(1, 0, 0, 0));
    // The local orientation is the inverse of the parent's world orientation times the wanted
    // world one, here a −π/2 turn.
    expectSameQuat(arm->orientation(), about({0, 0, 1}, -kHalfPi));
    expectSameQuat(arm->worldOrientation(), Quat(1, 0, 0, 0));
}

TEST(Node, BoundingBoxCoversGeometryAndChildrenInTheNodesSpace) {
    scene::Geometry::Sources sources;
    sources.positions = {{-1, 0, -1}, {1, 2, 1}};
    auto geometry =
        std::make_shared<scene::Geometry>(sources, std::vector<scene::GeometryElement>{});
    auto parent = Node::make("parent");
    auto child = Node::make("child");
    child->setGeometry(geometry);
    child->setPosition({10, 0, 0});
    child->setScale({1, 3, 1});
    parent->addChildNode(child);
    const scene::BoundingBox box = parent->boundingBox();
    // The box is in the parent's space. x runs −1..1 plus 10, giving 9..11. y runs 0..2 times 3,
    // giving 0..6. z is unchanged.
    expectVec3Near(box.min, {9, 0, -1});
    expectVec3Near(box.max, {11, 6, 1});
    // A node with neither geometry nor children gives an empty box.
    EXPECT_TRUE(Node::make()->boundingBox().empty);
}

TEST(Node, CloneSharesGeometryAndRebindsTheSkin) {
    auto root = Node::make("root");
    auto bone = Node::make("bone");
    auto mesh = Node::make("mesh");
    bone->setIsBone(true);
    root->addChildNode(bone);
    root->addChildNode(mesh);
    scene::Geometry::Sources sources;
    sources.positions = {{0, 0, 0}};
    mesh->setGeometry(
        std::make_shared<scene::Geometry>(sources, std::vector<scene::GeometryElement>{}));
    auto weights = std::make_shared<scene::SkinWeights>();
    weights->boneIndices = {{0, 0, 0, 0}};
    weights->weights = {{1, 0, 0, 0}};
    auto skinner = std::make_shared<scene::Skinner>(
        std::vector<std::weak_ptr<Node>>{bone}, std::vector<scene::Mat4>{scene::Mat4(1)}, weights);
    skinner->setSkeleton(bone);
    mesh->setSkinner(skinner);
    bone->addAnimation(std::make_shared<scene::KeyframeAnimation>(), "wave");
    mesh->setHidden(true);

    const NodePtr copy = root->clone();
    const NodePtr copiedBone = copy->childNode("bone");
    const NodePtr copiedMesh = copy->childNode("mesh");
    EXPECT_NE(copiedBone, bone);
    EXPECT_EQ(copiedMesh->geometry(), mesh->geometry());
    EXPECT_TRUE(copiedMesh->isHidden());
    EXPECT_TRUE(copiedBone->isBone());
    // The copy's skinner points at the copied bone, not the original.
    EXPECT_EQ(copiedMesh->skinner()->bones()[0].lock(), copiedBone);
    EXPECT_EQ(copiedMesh->skinner()->skeleton(), copiedBone);
    EXPECT_EQ(&copiedMesh->skinner()->weights(), &mesh->skinner()->weights());
    EXPECT_EQ(copiedBone->animationPlayer("wave")->animation(),
              bone->animationPlayer("wave")->animation());
    // The animation object is shared, but each copy gets its own player.
    EXPECT_NE(copiedBone->animationPlayer("wave"), bone->animationPlayer("wave"));

    // Moving the copy's bone moves the copy's skin only.
    copiedBone->setPosition({0, 5, 0});
    // The single vertex is weighted fully to the bone, with an identity bind matrix, so raising
    // the copied bone by 5 lifts the copy's vertex to y = 5. The original mesh stays at 0.
    EXPECT_NEAR(copiedMesh->boundingBox().max.y, 5.0f, 1e-5f);
    EXPECT_NEAR(mesh->boundingBox().max.y, 0.0f, 1e-5f);
}

TEST(Skeleton, RootOfBonesSkinsAndOtherNodes) {
    auto root = Node::make("root");
    auto armature = Node::make("armature");
    auto hips = Node::make("hips");
    auto toe = Node::make("toe");
    root->addChildNode(armature);
    armature->addChildNode(hips);
    hips->addChildNode(toe);
    hips->setIsBone(true);
    toe->setIsBone(true);
    // From a bone, the search climbs to its topmost bone ancestor.
    EXPECT_EQ(scene::skeletonRoot(toe), hips);
    // From a non-bone, it finds hips below, passing through the armature, which is not a bone.
    EXPECT_EQ(scene::skeletonRoot(root), hips);
    auto lonely = Node::make("lonely");
    // A node with no bones anywhere returns itself.
    EXPECT_EQ(scene::skeletonRoot(lonely), lonely);
}
