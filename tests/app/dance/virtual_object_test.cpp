// ctest-label: scene
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>

#include "app/core/settings.h"
#include "app/dance/skeletal_retargeting.h"
#include "app/dance/virtual_object.h"
#include "platform/scene/model_import.h"
#include "platform/scene/skinner.h"
#include "tests/support/scene_fixtures.h"
#include "tests/support/temp_home.h"

namespace scene = platform::scene;
using korvane::VirtualObject;
using korvane::test::SceneFixtureFiles;
using korvane::test::TempHome;
using scene::NodePtr;
using scene::Vec3;
using scene::Vec4;
using LoadingType = VirtualObject::LoadingType;

namespace {

// Default absolute tolerance for each component in the expectNear helpers; orientation checks pass
// a tighter 1e-6 instead.
constexpr float kTolerance = 1e-5f;

// Where the fixture avatar's hips end up: 1.17 cm lower than in the file.
constexpr float kHipsShift = 0.98828149f - 1.0f;

// Checks each of the four components on its own, so a failure names its index; used on quaternions
// passed through toXYZW, so the order is x, y, z, w.
void expectNear(const Vec4& actual, const Vec4& expected, float tolerance = kTolerance) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// The same per-component check for positions and scales.
void expectNear(const Vec3& actual, const Vec3& expected, float tolerance = kTolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// A node with a box of the given corners as its geometry.
NodePtr boxNode(Vec3 min, Vec3 max) {
    // The geometry has only the two corner positions and no elements, so its bounding box runs
    // exactly from min to max. That box is all fitToBoundingBox reads in the fitting test.
    scene::Geometry::Sources sources;
    sources.positions = {min, max};
    auto node = scene::Node::make("box");
    node->setGeometry(std::make_shared<scene::Geometry>(std::move(sources),
                                                        std::vector<scene::GeometryElement>{}));
    return node;
}

class VirtualObjectTest : public ::testing::Test {
  protected:
    // Loads the fixture avatar and records a failure if the status is not loaded, but still
    // returns the object so the test can go on.
    std::shared_ptr<VirtualObject> loadedAvatar() {
        auto object = VirtualObject::make(files_.avatar);
        object->load();
        EXPECT_EQ(object->info().loadingStatus, LoadingType::loaded);
        return object;
    }

    // Imports the dance file and takes its "dance-1" animation scene; the track keys checked later
    // start with that name.
    scene::ScenePtr danceScene() {
        auto model = scene::ImportedModel::import(
            files_.dance, {.joinIdenticalVertices = true, .flipUVs = false});
        EXPECT_TRUE(model.ok());
        return model->animationScene("dance-1");
    }

    // The stage's root: what the recorder passes as the target.
    NodePtr stageWith(const std::shared_ptr<VirtualObject>& object) {
        // The root has no name and holds only the object, so a walk from it finds the avatar's
        // bones and the hidden reference copy.
        auto root = scene::Node::make();
        root->addChildNode(object);
        return root;
    }

    // Declared before files_, so the temporary home exists when files_ is built from its root.
    TempHome home_;
    SceneFixtureFiles files_{home_.root()};
};

}  // namespace

// A new object has only its fixed root name, its URL and default info with scale 1. The wrapper
// node exists but stays empty and unattached until load.
TEST_F(VirtualObjectTest, StartsEmptyAndNamed) {
    auto object = VirtualObject::make(files_.avatar);
    EXPECT_EQ(object->name(), "Virtual object root node");
    EXPECT_EQ(object->modelURL(), files_.avatar);
    EXPECT_EQ(object->info(), VirtualObject::VirtualInfo{});
    EXPECT_EQ(object->info().initialScale, 1.0f);
    EXPECT_TRUE(object->childNodes().empty());
    EXPECT_TRUE(object->wrapperNode()->childNodes().empty());
}

// After load the wrapper is the object's only child, and a "-90° about x" Armature node sits above
// the hips, so the hips end up unrotated in world space at their file height.
TEST_F(VirtualObjectTest, LoadRenamesBonesInsertsTheArmatureAndAddsTheHiddenReference) {
    auto object = loadedAvatar();
    ASSERT_EQ(object->childNodes().size(), 1u);
    EXPECT_EQ(object->childNodes().front(), object->wrapperNode());

    // The walk also covers the hidden reference copy, so any leftover exported prefix anywhere
    // fails the test.
    object->enumerateHierarchy([](scene::Node& node) {
        EXPECT_EQ(node.name().find("Armature_mixamorig_"), std::string::npos) << node.name();
    });
    const NodePtr hips = object->childNode("mixamorig:Hips");
    ASSERT_TRUE(hips);
    ASSERT_TRUE(hips->parent());
    EXPECT_EQ(hips->parent()->name(), "Armature");
    // x = -sin 45° and w = cos 45°: a turn of -90° about x.
    expectNear(scene::toXYZW(hips->parent()->worldOrientation()), {-0.70710677f, 0, 0, 0.70710677f},
               1e-6f);
    expectNear(scene::toXYZW(hips->worldOrientation()), {0, 0, 0, 1}, 1e-6f);
    expectNear(hips->worldPosition(), {0, 0.98828149f, 0});
    EXPECT_EQ(hips->parent()->parent()->name(), "ROOT");  // the armature took the hips' place

    // The reference skeleton, every name followed by "_a", hidden from its top down.
    const NodePtr referenceHips = object->childNode("mixamorig:Hips_a");
    ASSERT_TRUE(referenceHips);
    EXPECT_EQ(referenceHips->parent()->name(), "Armature_a");
    NodePtr referenceTop = referenceHips;
    while (referenceTop->parent() != object->wrapperNode()) referenceTop = referenceTop->parent();
    EXPECT_EQ(referenceTop->name(), "RootNode_a");
    EXPECT_TRUE(referenceTop->isHidden());

    // Body materials: ambient follows diffuse, one-sided; the "head" stays visible.
    const NodePtr body = object->childNode("model_T");
    // The body's first material is enough here, since load sets every body material the same way.
    const auto material = body->geometry()->firstMaterial();
    EXPECT_TRUE(material->locksAmbientWithDiffuse);
    EXPECT_FALSE(material->doubleSided);
    EXPECT_EQ(material->ambient.color(), platform::Color::white());
    EXPECT_NEAR(material->diffuse.color().red, 0.9063f, 1e-3f);  // the file's linear 0.8
    EXPECT_FALSE(object->childNode("head")->isHidden());
    // Head and body point to one skeleton, so both deform with the same bones.
    EXPECT_EQ(object->childNode("head")->skinner()->skeleton(), body->skinner()->skeleton());
}

// Traced with kHipsShift ≈ -0.0117: minY ≈ -0.0317 and maxY ≈ 1.7383. The height is 1.77, cameraY
// ≈ 0.8533, and cameraZ = 1.5 × (1.77 + 0.17) = 2.91.
TEST_F(VirtualObjectTest, LoadFitsTheBodyAndMeasuresCameraAndFeet) {
    auto object = loadedAvatar();
    // The fixture's body box, 1.17 cm lower after the hips moved: x ±0.55, y from -0.02 to
    // 1.75, z from -0.05 to 0.17 (the toes). Taller than deep: height is the extent.
    const float minY = -0.02f + kHipsShift, maxY = 1.75f + kHipsShift;
    const VirtualObject::VirtualInfo& info = object->info();
    EXPECT_EQ(info.initialScale, 1.0f);
    EXPECT_NEAR(info.maxHeight, maxY, 1e-4f);
    EXPECT_NEAR(info.cameraX, 0.0f, 1e-4f);
    EXPECT_NEAR(info.cameraY, (maxY + minY) * 0.5f, 1e-4f);
    EXPECT_NEAR(info.cameraZ, 1.5f * ((maxY - minY) + 0.17f), 1e-4f);
    // The left toe ends 3 cm above the file's ground, now 1.17 cm lower.
    EXPECT_NEAR(info.yPosition, -(0.03f + kHipsShift), 1e-4f);
    // A body of human size in metres keeps scale 1, so fitting leaves the body node at unit scale.
    expectNear(object->childNode("model_T")->scale(), {1, 1, 1});
}

// A missing file leaves the status notLoaded with no children, so load can run again once the file
// exists. Once loaded, another load adds nothing. An object whose status already reads loadingNow
// is skipped.
TEST_F(VirtualObjectTest, LoadRunsOnceAndRetriesAfterAFailedImport) {
    auto missing = VirtualObject::make(home_.root() / "later.gltf");
    missing->load();
    EXPECT_EQ(missing->info().loadingStatus, LoadingType::notLoaded);
    EXPECT_TRUE(missing->childNodes().empty());
    std::filesystem::copy_file(files_.avatar, home_.root() / "later.gltf");
    missing->load();
    EXPECT_EQ(missing->info().loadingStatus, LoadingType::loaded);

    // Counts the wrapper's children after the first good load, so the repeat load can be shown to
    // add none.
    const size_t nodes = missing->wrapperNode()->childNodes().size();
    missing->load();
    EXPECT_EQ(missing->wrapperNode()->childNodes().size(), nodes);

    auto busy = VirtualObject::make(files_.avatar);
    // Setting loadingNow by hand stands for a load already under way; load must then attach
    // nothing.
    VirtualObject::VirtualInfo info;
    info.loadingStatus = LoadingType::loadingNow;
    busy->setInfo(info);
    busy->load();
    EXPECT_TRUE(busy->childNodes().empty());
}

// makeLoaded takes a finished wrapper and its info. When the info says loaded, it attaches the
// wrapper at once with no import.
TEST_F(VirtualObjectTest, LoadedCopiesAttachTheirWrapperAtOnce) {
    auto original = loadedAvatar();
    auto copy = VirtualObject::makeLoaded(original->modelURL(), original->wrapperNode()->clone(),
                                          original->info());
    EXPECT_EQ(copy->name(), "Virtual object root node");
    EXPECT_EQ(copy->info(), original->info());
    ASSERT_EQ(copy->childNodes().size(), 1u);
    EXPECT_EQ(copy->childNodes().front(), copy->wrapperNode());
    // Geometry is shared, the skin is bound to the copy's own bones.
    const NodePtr body = copy->childNode("model_T");
    EXPECT_EQ(body->geometry(), original->childNode("model_T")->geometry());
    // The first bone's parent is the copy's own Armature, so the skin points into the cloned tree
    // and not into the original.
    EXPECT_EQ(body->skinner()->bones().front().lock()->parent()->name(), "Armature");
    EXPECT_TRUE(copy->childNode("mixamorig:Hips")->childNode("mixamorig:Spine"));
    EXPECT_NE(body->skinner()->bones().front().lock(),
              original->childNode("model_T")->skinner()->bones().front().lock());

    // Default info has notLoaded status, so makeLoaded leaves the given wrapper unattached.
    VirtualObject::VirtualInfo notLoaded;
    auto pending = VirtualObject::makeLoaded(original->modelURL(), scene::Node::make(), notLoaded);
    EXPECT_TRUE(pending->childNodes().empty());
}

TEST_F(VirtualObjectTest, FittingPicksTheScaleAndTheHeightAxis) {
    // Each case holds a box, the expected scale, the height in the box's own unscaled units, and
    // the expected camera values.
    struct Case {
        Vec3 min, max;
        float scale, maxHeight, cameraY, cameraZ;
    };
    // Traced: a box 1500 tall gives scale 0.001 and cameraY = 1500 × 0.001 / 2 = 0.75; a box 150
    // tall gives 0.01 and 0.75; a box 100 tall keeps scale 1 and cameraY 50. cameraZ is scale ×
    // 1.5 × (height + max z 5). In the last case z is longer than y, so the axes swap roles:
    // cameraY = 1.8 / 2 = 0.9, and max y 0.2 stands in for the depth.
    const Case cases[] = {
        {{-10, 0, -5}, {10, 1500, 5}, 0.001f, 1500, 0.75f, 0.001f * 1.5f * (1500 + 5)},
        {{-10, 0, -5}, {10, 150, 5}, 0.01f, 150, 0.75f, 0.01f * 1.5f * (150 + 5)},
        {{-10, 0, -5}, {10, 100, 5}, 1.0f, 100, 50, 1.5f * (100 + 5)},
        // Deeper along z than tall: the model lies along z.
        {{-0.3f, -0.1f, 0}, {0.3f, 0.2f, 1.8f}, 1.0f, 1.8f, 0.9f, 1.5f * (1.8f + 0.2f)},
    };
    for (const Case& c : cases) {
        auto object = VirtualObject::make(files_.avatar);
        const NodePtr node = boxNode(c.min, c.max);
        // Fitting scales the node it is given as well as filling info, which node->scale() checks.
        object->fitToBoundingBox(*node);
        const auto& info = object->info();
        EXPECT_FLOAT_EQ(info.initialScale, c.scale) << c.max.y;
        expectNear(node->scale(), Vec3(c.scale));
        EXPECT_FLOAT_EQ(info.maxHeight, c.maxHeight) << c.max.y;
        EXPECT_NEAR(info.cameraX, 0.0f, 1e-6f);
        EXPECT_NEAR(info.cameraY, c.cameraY, 1e-4f) << c.max.y;
        EXPECT_NEAR(info.cameraZ, c.cameraZ, 1e-4f) << c.max.y;
    }
}

TEST_F(VirtualObjectTest, DanceIsRetargetedOntoTheAvatarsBones) {
    auto object = loadedAvatar();
    const NodePtr stage = stageWith(object);
    auto settings = scene::AnimationSettings::defaults();
    settings.repeatCount = 1;
    const auto applied =
        VirtualObject::applySkeletalAnimation(*danceScene(), "animation", settings, stage);
    // The dance has 61 keys, and key 60 is the last one read below.
    EXPECT_EQ(applied.keyFrameCount, 61);
    EXPECT_DOUBLE_EQ(applied.duration, 2.0);

    const NodePtr hips = object->childNode("mixamorig:Hips");
    // Every retargeted track is keyed by the animation scene's name and the property, added in the
    // order position, orientation, scale.
    EXPECT_EQ(hips->animationKeys(), (std::vector<std::string>{"dance-1-position-animation",
                                                               "dance-1-orientation-animation",
                                                               "dance-1-scale-animation"}));
    const auto orientation = hips->animationPlayer("dance-1-orientation-animation")->animation();
    // The repeat count comes from the settings. fillMode forwards keeps the last pose once the
    // animation ends.
    EXPECT_EQ(orientation->timing.repeatCount, 1.0f);
    EXPECT_EQ(orientation->timing.fillMode, scene::FillMode::forwards);
    // Key 60: the dance turns the hips 90° about the armature's z. The reference hips rest
    // at A = Rx(-90°) under E = Rx(-90°); the avatar's at T = identity under P = Rx(-90°).
    // P⁻¹ · E · Rz(90°) · A⁻¹ · T = Rz(90°) · Rx(90°) = (0.5, 0.5, 0.5, 0.5).
    expectNear(orientation->vec4Values()[60], {0.5f, 0.5f, 0.5f, 0.5f});
    // Key 0 is Rx(90°); under the armature's Rx(-90°) this gives world identity, the same as the
    // hips' pose after load.
    expectNear(orientation->vec4Values()[0], {0.70710677f, 0, 0, 0.70710677f});
    // Positions scale by 0.98828149 / 1.1 (the avatar's hips over the reference's).
    const auto position = hips->animationPlayer("dance-1-position-animation")->animation();
    // Positions are in the armature's frame. Its -90° turn about x carries local z to world y, so
    // the hips' height shows up as z.
    expectNear(position->vec3Values()[1], {0, 0, 1.2f * 0.98828149f / 1.1f});
    expectNear(position->vec3Values()[0], {0, 0, 0.98828149f});

    // The untouched reference skeleton and the animation scene keep no animation.
    EXPECT_TRUE(object->childNode("mixamorig:Hips_a")->animationKeys().empty());
    // Bones other than the hips also get all three tracks.
    EXPECT_EQ(object->childNode("mixamorig:LeftArm")->animationKeys().size(), 3u);
}

TEST_F(VirtualObjectTest, RetargetedDanceMovesTheAvatarInWorldSpace) {
    auto object = loadedAvatar();
    const NodePtr stage = stageWith(object);
    auto settings = scene::AnimationSettings::defaults();
    settings.repeatCount = 1;
    VirtualObject::applySkeletalAnimation(*danceScene(), "animation", settings, stage);
    // The first call starts the clock at 100. The second, 2 s later, matches the duration of 2.0,
    // so the presentation shows the last key.
    stage->evaluateAnimations(100.0);  // starts the dance
    stage->evaluateAnimations(102.0);  // its end
    const NodePtr hips = object->childNode("mixamorig:Hips");
    // The hips turned 90° about the world's vertical and stand at 1.2 m scaled.
    const scene::Quat world = scene::Quat(glm::mat3(hips->presentationWorldTransform()));
    const scene::Quat expected = glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0));
    // q and -q are the same rotation, so the test compares |dot| with 1 rather than comparing
    // components.
    EXPECT_NEAR(std::abs(glm::dot(world, expected)), 1.0f, 1e-5f);
    expectNear(Vec3(hips->presentationWorldTransform()[3]), {0, 1.1f * 0.98828149f / 1.1f, 0});
}

// applyPoseFrame reads from the scene's root node and writes key 60's values straight into the
// bone transforms; it adds no animation players.
TEST_F(VirtualObjectTest, PoseAtAFrameSetsTheBonesWithoutAnimating) {
    auto object = loadedAvatar();
    const NodePtr stage = stageWith(object);
    const auto dance = danceScene();
    const NodePtr leftArm = object->childNode("mixamorig:LeftArm");
    const scene::Quat armBefore = leftArm->orientation();
    VirtualObject::applyPoseFrame(dance->rootNode(), "unused", 60, stage);
    const NodePtr hips = object->childNode("mixamorig:Hips");
    expectNear(scene::toXYZW(hips->orientation()), {0.5f, 0.5f, 0.5f, 0.5f});
    expectNear(hips->position(), {0, 0, 1.1f * 0.98828149f / 1.1f});
    EXPECT_TRUE(hips->animationKeys().empty());
    // The arm's track has two key frames only: left as it was.
    EXPECT_EQ(leftArm->orientation(), armBefore);
}

// Removal reaches both the retargeted bone tracks and the animation added on the object itself,
// anywhere under the stage.
TEST_F(VirtualObjectTest, AllAnimationsAreRemovedFromATree) {
    auto object = loadedAvatar();
    const NodePtr stage = stageWith(object);
    VirtualObject::applySkeletalAnimation(*danceScene(), "animation",
                                          scene::AnimationSettings::defaults(), stage);
    object->addAnimation(std::make_shared<scene::KeyframeAnimation>(), "own");
    korvane::removeAllAnimationsRecursively(*stage);
    stage->enumerateHierarchy(
        [](scene::Node& node) { EXPECT_TRUE(node.animationKeys().empty()) << node.name(); });
}

// The listener only has to stay alive. The delegate is held weakly, and the test's shared_ptr
// keeps it from expiring, so a non-expired delegate shows where it was set.
TEST_F(VirtualObjectTest, EventsAndTheDelegateGoToTheFirstTrackOnly) {
    struct Listener : scene::AnimationDelegate {
        void animationDidStart(const scene::KeyframeAnimation&) override {}
        void animationDidStop(const scene::KeyframeAnimation&, bool) override {}
    };
    auto listener = std::make_shared<Listener>();
    auto object = loadedAvatar();
    const NodePtr stage = stageWith(object);
    auto settings = scene::AnimationSettings::defaults();
    settings.delegate = listener;
    // A single event at 0.5, which should end up on one track only.
    settings.animationEvents = {{0.5f, [] {}}};
    VirtualObject::applySkeletalAnimation(*danceScene(), "animation", settings, stage);
    int withEvents = 0, withDelegate = 0;
    stage->enumerateHierarchy([&](scene::Node& node) {
        for (const auto& key : node.animationKeys()) {
            const auto animation = node.animationPlayer(key)->animation();
            withEvents += animation->animationEvents.empty() ? 0 : 1;
            withDelegate += animation->delegate.expired() ? 0 : 1;
        }
    });
    // Across every track under the stage, exactly one carries the events and exactly one the
    // delegate: the hips' position track, the first one added.
    EXPECT_EQ(withEvents, 1);
    EXPECT_EQ(withDelegate, 1);
    const auto first = object->childNode("mixamorig:Hips")
                           ->animationPlayer("dance-1-position-animation")
                           ->animation();
    EXPECT_FALSE(first->delegate.expired());

    // With default settings, no track gets events.
    auto plain = loadedAvatar();
    const NodePtr plainStage = stageWith(plain);
    VirtualObject::applySkeletalAnimation(*danceScene(), "animation",
                                          scene::AnimationSettings::defaults(), plainStage);
    plainStage->enumerateHierarchy([](scene::Node& node) {
        for (const auto& key : node.animationKeys())
            EXPECT_TRUE(node.animationPlayer(key)->animation()->animationEvents.empty());
    });
}

// The reference hips node is present, as in a loaded avatar. The source's hips track must land on
// the node with the exported name and not on the renamed one.
TEST_F(VirtualObjectTest, TracksPreferTheExportedBoneName) {
    // A target that still carries the exported name next to a renamed bone.
    auto target = scene::Node::make();
    auto exported = scene::Node::make("Armature_mixamorig_Hips");
    auto renamed = scene::Node::make("mixamorig:Hips");
    auto reference = scene::Node::make("mixamorig:Hips_a");
    for (const auto& node : {exported, renamed, reference}) target->addChildNode(node);
    scene::Scene dance;
    auto hips = scene::Node::make("mixamorig:Hips");
    hips->setIsBone(true);
    hips->addChildNode(scene::Node::make("mixamorig:Spine"));
    hips->addAnimation(
        std::make_shared<scene::KeyframeAnimation>("scale", std::vector<float>{0, 1},
                                                   std::vector<Vec3>{{1, 1, 1}, {2, 2, 2}}, 1.0),
        "grow");
    dance.rootNode()->addChildNode(hips);
    const auto applied = VirtualObject::applySkeletalAnimation(
        dance, "animation", scene::AnimationSettings::defaults(), target);
    // Two keys over 1.0 s come from the single scale track; the spine has no animation, so it adds
    // nothing.
    EXPECT_EQ(applied, (VirtualObject::AppliedAnimation{2, 1.0}));
    // The key added to the target is the source key with "-animation" appended.
    EXPECT_EQ(exported->animationKeys(), std::vector<std::string>{"grow-animation"});
    EXPECT_TRUE(renamed->animationKeys().empty());
}

// The tracks are retargeted on several threads: a stop asked for part-way leaves the
// tracks after it out, and every track that was added is retargeted in full, as in an
// application that ran to its end.
TEST_F(VirtualObjectTest, AStopLeavesOutTheTracksNotYetRetargeted) {
    auto settings = scene::AnimationSettings::defaults();
    // Every bone's tracks: its key and orientation or position values.
    using Tracks = std::map<std::string, std::vector<float>>;
    // Flattens each track into its key and values, so two runs can be compared track by track.
    auto tracksOf = [](const NodePtr& root) {
        Tracks tracks;
        root->enumerateHierarchy([&](scene::Node& node) {
            for (const std::string& key : node.animationKeys()) {
                const auto animation = node.animationPlayer(key)->animation();
                std::vector<float> values;
                if (animation->keyPath == "orientation") {
                    for (const Vec4& v : animation->vec4Values())
                        values.insert(values.end(), {v.x, v.y, v.z, v.w});
                } else {
                    for (const Vec3& v : animation->vec3Values())
                        values.insert(values.end(), {v.x, v.y, v.z});
                }
                // Node name plus key is unique for each bone and track.
                tracks[node.name() + "/" + key] = std::move(values);
            }
        });
        return tracks;
    };
    const NodePtr fullStage = stageWith(loadedAvatar());
    const auto full =
        VirtualObject::applySkeletalAnimation(*danceScene(), "animation", settings, fullStage);
    const Tracks all = tracksOf(fullStage);
    // More than four tracks are needed for the stop points below to fall part-way through the
    // walk.
    ASSERT_GT(all.size(), 4u);

    // The stop callable returns false for its first asks calls and true after that. The counter is
    // atomic because the callable is called from several threads.
    for (size_t asks : {size_t(0), size_t(1), size_t(3), all.size() / 2}) {
        SCOPED_TRACE(asks);
        const NodePtr stage = stageWith(loadedAvatar());
        std::atomic<size_t> asked{0};
        const auto applied = VirtualObject::applySkeletalAnimation(
            *danceScene(), "animation", settings, stage, [&] { return asked++ >= asks; });
        const Tracks added = tracksOf(stage);
        // Each added track costs at least one call to the stop, so no more than asks tracks can
        // appear.
        EXPECT_LE(added.size(), asks);
        if (added.empty()) {
            EXPECT_EQ(applied, VirtualObject::AppliedAnimation{});
        }
        for (const auto& [name, values] : added) {
            ASSERT_TRUE(all.count(name)) << name;
            // A partial run must match the full run value for value, so a stopped track is never
            // left half retargeted.
            EXPECT_EQ(values, all.at(name)) << name;
        }
    }
    // Without a stop, as many tracks as the walk finds.
    EXPECT_EQ(full.keyFrameCount, 61);
}

// The second constructor argument gives an avatar file without the reference skeleton; the test
// confirms it by finding no "mixamorig:Hips_a".
TEST_F(VirtualObjectTest, WithoutTheReferenceSkeletonNothingIsApplied) {
    TempHome home;
    SceneFixtureFiles files(home.root(), false);
    auto object = VirtualObject::make(files.avatar);
    object->load();
    EXPECT_EQ(object->info().loadingStatus, LoadingType::loaded);
    EXPECT_FALSE(object->childNode("mixamorig:Hips_a"));
    const auto applied = VirtualObject::applySkeletalAnimation(
        *danceScene(), "animation", scene::AnimationSettings::defaults(), stageWith(object));
    EXPECT_EQ(applied, VirtualObject::AppliedAnimation{});
}

// Sets retargetPauseMilliseconds to 0 in the shared settings while the temporary home exists.
TEST(Retargeting, ZeroLengthSourceBoneKeepsPositions) {
    TempHome home;
    korvane::Settings::shared().merge({{"scene", {{"retargetPauseMilliseconds", 0}}}});
    // The source node sits at the origin, so its length is zero while the bone's is 2. The values
    // must come out unchanged and finite, with no division by that zero length: key 1 stays (0, 3,
    // 0).
    auto source = scene::Node::make("source");
    auto bone = scene::Node::make("bone");
    bone->setPosition({0, 2, 0});
    scene::KeyframeAnimation animation("position", {0, 1}, std::vector<Vec3>{{0, 1, 0}, {0, 3, 0}},
                                       1.0);
    const auto values = korvane::retargeting::retargetPositions(animation, source, bone);
    ASSERT_EQ(values.size(), 2u);
    expectNear(values[1], {0, 3, 0});
    for (const Vec3& value : values) EXPECT_TRUE(std::isfinite(value.y));
}

// Both nodes keep identity orientations. A key of w = -1 is the same rotation as identity with the
// opposite sign, so the output is flipped to (0, 0, 0, 1).
TEST(Retargeting, KeyOppositeToTheSourceRestIsNegated) {
    TempHome home;
    korvane::Settings::shared().merge({{"scene", {{"retargetPauseMilliseconds", 0}}}});
    auto source = scene::Node::make("source");
    auto bone = scene::Node::make("bone");
    // W = (0, 0, 0, -1) points away from A = (0, 0, 0, 1): the result is negated.
    const auto values =
        korvane::retargeting::retargetOrientations(source, bone, {{0, 0, 0, -1}, {0, 0, 0, 1}});
    expectNear(values[0], {0, 0, 0, 1});
    expectNear(values[1], {0, 0, 0, 1});
}
