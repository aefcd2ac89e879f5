// ctest-label: scene
// The shipped preset avatar, reference skeleton and dances, as the app uses them.
//
// The rendered reference tests/app/dance/references/staged_preset_avatar.png is this
// program's own output on Mesa's llvmpipe (360 x 640, white clear colour). After a change
// that is meant to alter the picture, write it again with
//   KORVANE_UPDATE_REFERENCES=1 build/test_app_dance_scene --gtest_filter='*Reference*'
// and look at it before committing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "app/dance/default_scene_view.h"
#include "korvane_build_info.h"
#include "platform/scene/model_import.h"
#include "platform/scene/offscreen_renderer.h"
#include "tests/support/preset_assets.h"
#include "tests/support/scene_fixtures.h"
#include "tests/support/temp_home.h"

namespace scene = platform::scene;
using korvane::DefaultSceneView;
using korvane::SceneParameters;
using korvane::VirtualObject;
using korvane::test::pixelAt;
using korvane::test::PresetAssets;
using korvane::test::TempHome;
using scene::Quat;
using scene::SharedNode;
using scene::Vec3;

namespace {

const std::filesystem::path kReference = std::filesystem::path(KORVANE_SOURCE_DIR) /
                                         "tests/app/dance/references/staged_preset_avatar.png";

void expectSameRotation(const Quat& actual, const Quat& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(std::abs(glm::dot(glm::normalize(actual), glm::normalize(expected))), 1.0f,
                tolerance)
        << "actual (" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w
        << "), expected (" << expected.x << ", " << expected.y << ", " << expected.z << ", "
        << expected.w << ")";
}

// World orientation of a node relative to an ancestor (the avatar or the dance's scene).
Quat orientationBelow(const SharedNode& node, const SharedNode& ancestor, bool presentation) {
    Quat result(1, 0, 0, 0);
    for (SharedNode at = node; at && at != ancestor; at = at->parent()) {
        result = (presentation ? at->presentationOrientation() : at->orientation()) * result;
    }
    return result;
}

class PresetAvatarTest : public ::testing::Test {
  protected:
    std::shared_ptr<VirtualObject> loadedAvatar() {
        auto avatar = VirtualObject::make(assets_.avatar());
        avatar->load();
        EXPECT_EQ(avatar->info().loadingStatus, VirtualObject::LoadingType::loaded);
        return avatar;
    }

    scene::SharedScene danceScene(const std::string& name) {
        auto model = scene::ImportedModel::import(
            assets_.dance(name), {.joinIdenticalVertices = true, .flipUVs = false});
        EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().message);
        return model->animationScene(name + "-1");
    }

    TempHome home_;
    PresetAssets assets_{home_.root()};
};

}  // namespace

TEST_F(PresetAvatarTest, LoadsWithRenamedBonesTheArmatureAndTheReferenceSkeleton) {
    auto avatar = loadedAvatar();
    int bones = 0, referenceBones = 0;
    avatar->enumerateHierarchy([&](scene::Node& node) {
        EXPECT_EQ(node.name().find("Armature_mixamorig_"), std::string::npos);
        if (node.name().rfind("mixamorig:", 0) != 0) return;
        const bool reference =
            node.name().size() > 2 && node.name().compare(node.name().size() - 2, 2, "_a") == 0;
        (reference ? referenceBones : bones) += 1;
    });
    EXPECT_GE(bones, 22);
    EXPECT_EQ(bones, referenceBones) << "every avatar bone has its reference bone";
    for (const char* name :
         {"mixamorig:Hips", "mixamorig:LeftToeBase", "mixamorig:RightHand", "mixamorig:Head"}) {
        EXPECT_TRUE(avatar->childNode(name)) << name;
        EXPECT_TRUE(avatar->childNode(std::string(name) + "_a")) << name;
    }
    const SharedNode hips = avatar->childNode("mixamorig:Hips");
    EXPECT_EQ(hips->parent()->name(), "Armature");
    expectSameRotation(hips->parent()->worldOrientation(),
                       scene::quatXYZW(-0.7071068f, 0, 0, 0.7071067f));
    expectSameRotation(hips->worldOrientation(), Quat(1, 0, 0, 0));
    EXPECT_NEAR(hips->worldPosition().y, 0.98828149f, 1e-5f);
    EXPECT_TRUE(avatar->childNode("Armature_a")->parent()->hidden());
    EXPECT_FALSE(avatar->childNode("model_T")->hidden());
}

TEST_F(PresetAvatarTest, FittingGivesTheCameraValuesOfAStandingMetreSizedModel) {
    auto avatar = loadedAvatar();
    const auto& info = avatar->info();
    const SharedNode body = avatar->childNode("model_T");
    // The body stands along y in metres: scale 1, its box straight from the posed vertices.
    const scene::BoundingBox box = body->boundingBox();
    const float height = box.max.y - box.min.y;
    ASSERT_GT(height, box.max.z - box.min.z);
    EXPECT_EQ(info.initialScale, 1.0f);
    EXPECT_FLOAT_EQ(info.maxHeight, box.max.y);
    EXPECT_FLOAT_EQ(info.cameraX, (box.max.x + box.min.x) * 0.5f);
    EXPECT_FLOAT_EQ(info.cameraY, (box.max.y + box.min.y) * 0.5f);
    EXPECT_FLOAT_EQ(info.cameraZ, 1.5f * (height + box.max.z));
    // What those are for the shipped body (1.80 m tall, feet on the ground).
    EXPECT_NEAR(info.maxHeight, 1.805f, 0.01f);
    EXPECT_NEAR(info.cameraX, 0.0f, 0.01f);
    EXPECT_NEAR(info.cameraY, 0.902f, 0.01f);
    EXPECT_NEAR(info.cameraZ, 3.009f, 0.02f);
    // The left toe's joint sits a few centimetres above the ground.
    EXPECT_LT(info.yPosition, 0.0f);
    EXPECT_GT(info.yPosition, -0.1f);
    EXPECT_FLOAT_EQ(info.yPosition, -avatar->childNode("mixamorig:LeftToeBase")->worldPosition().y);
}

TEST_F(PresetAvatarTest, DanceIsRetargetedWithItsFramesAndPoses) {
    auto avatar = loadedAvatar();
    DefaultSceneView stage;
    ASSERT_TRUE(stage.setObject(avatar, std::nullopt, {}).ok());
    const auto dance = danceScene("korvane_groove");
    ASSERT_TRUE(dance);
    auto settings = scene::AnimationSettings::defaults();
    settings.repeatCount = 1;
    settings.usesSceneTimeBase = true;
    const auto applied = VirtualObject::applySkeletalAnimation(*dance, "animation", settings,
                                                               stage.scene()->rootNode());
    EXPECT_EQ(applied.keyFrameCount, 481);  // 16 s at 30 frames a second, both ends keyed
    EXPECT_DOUBLE_EQ(applied.duration, 16.0);

    // The hips: the reference's rest A and the avatar's T are both upright (identity), the
    // reference's parent E and the avatar's new "Armature" P are both Rx(-90°), so
    // P⁻¹ · E · m · A⁻¹ · T = m: every key is the dance's own.
    const SharedNode danceHips = dance->rootNode()->childNode("mixamorig:Hips");
    const auto danceKeys =
        danceHips->animationPlayer("korvane_groove-1-orientation")->animation()->vec4Values();
    const SharedNode hips = avatar->childNode("mixamorig:Hips");
    const auto keys =
        hips->animationPlayer("korvane_groove-1-orientation-animation")->animation()->vec4Values();
    ASSERT_EQ(keys.size(), 481u);
    for (size_t k : {size_t(0), size_t(120), size_t(240), size_t(480)}) {
        expectSameRotation(scene::fromXYZW(keys[k]), scene::fromXYZW(danceKeys[k]));
    }

    // At a key frame each avatar bone is turned in the world as the dance's bone, times the
    // difference of the two rest poses: world = dance world · A⁻¹ · T, with A the reference
    // bone's rest and T the avatar bone's (the parents' differences cancel down the chain).
    std::vector<std::pair<std::string, Quat>> restDifference;
    for (const char* name :
         {"mixamorig:LeftForeArm", "mixamorig:RightUpLeg", "mixamorig:Head", "mixamorig:Spine2"}) {
        const Quat a = orientationBelow(avatar->childNode(std::string(name) + "_a"), avatar, false);
        const Quat t = orientationBelow(avatar->childNode(name), avatar, false);
        restDifference.emplace_back(name, glm::inverse(a) * t);
    }
    // The dance scene's own tracks play on the scene's clock too.
    dance->rootNode()->enumerateHierarchy([](scene::Node& node) {
        for (const auto& key : node.animationKeys())
            node.animationPlayer(key)->animation()->timing.usesSceneTimeBase = true;
    });
    stage.scene()->rootNode()->evaluateAnimations(8.0);
    dance->rootNode()->evaluateAnimations(8.0);
    for (const auto& [name, difference] : restDifference) {
        const Quat avatarWorld = orientationBelow(avatar->childNode(name), avatar, true);
        const Quat danceWorld =
            orientationBelow(dance->rootNode()->childNode(name), dance->rootNode(), true);
        SCOPED_TRACE(name);
        expectSameRotation(avatarWorld, danceWorld * difference, 1e-3f);
    }
}

TEST_F(PresetAvatarTest, PoseAtAFrameTakesTheAPose) {
    auto avatar = loadedAvatar();
    auto root = scene::Node::make();
    root->addChildNode(avatar);
    auto model = scene::ImportedModel::import(assets_.aPose(),
                                              {.joinIdenticalVertices = true, .flipUVs = false});
    ASSERT_TRUE(model.ok());
    const auto aPose = model->animationScene("mirtan_A_pose_fixed-1");
    ASSERT_TRUE(aPose);
    const auto handHeight = [&] {
        return avatar->childNode("mixamorig:LeftHand")->worldPosition().y;
    };
    const auto armHeight = [&] {
        return avatar->childNode("mixamorig:LeftArm")->worldPosition().y;
    };
    EXPECT_NEAR(handHeight(), armHeight(), 0.05f) << "T-pose: the arm is level";
    VirtualObject::applyPoseFrame(aPose->rootNode(), "thumbnail", 1, root);
    EXPECT_LT(handHeight(), armHeight() - 0.2f) << "A-pose: the hand hangs below the shoulder";
    avatar->enumerateHierarchy(
        [](scene::Node& node) { EXPECT_TRUE(node.animationKeys().empty()); });
}

TEST_F(PresetAvatarTest, AnimationsAreRemovedAgain) {
    auto avatar = loadedAvatar();
    DefaultSceneView stage;
    ASSERT_TRUE(stage.setObject(avatar, std::nullopt, {}).ok());
    const auto dance = danceScene("korvane_sway");
    const auto applied = VirtualObject::applySkeletalAnimation(
        *dance, "animation", scene::AnimationSettings::defaults(), stage.scene()->rootNode());
    EXPECT_GT(applied.keyFrameCount, 0);
    EXPECT_FALSE(avatar->childNode("mixamorig:Spine")->animationKeys().empty());
    korvane::removeAllAnimationsRecursively(*avatar);
    avatar->enumerateHierarchy(
        [](scene::Node& node) { EXPECT_TRUE(node.animationKeys().empty()) << node.name(); });
}

TEST_F(PresetAvatarTest, StagePlacesTheAvatarWithAndWithoutSceneParameters) {
    auto avatar = loadedAvatar();
    const auto info = avatar->info();
    DefaultSceneView stage;
    ASSERT_TRUE(stage.setObject(avatar, std::nullopt, {}).ok());
    const Vec3 camera = stage.cameraNode()->position();
    EXPECT_FLOAT_EQ(camera.x, info.cameraX);
    EXPECT_FLOAT_EQ(camera.y, 2 * info.cameraY);
    EXPECT_FLOAT_EQ(camera.z, info.cameraZ);
    EXPECT_FLOAT_EQ(stage.frontLightNode()->position().y, 3 * info.cameraY);

    // With parameters the left toe lands at the avatar's height on the floor.
    SceneParameters p;
    p.avatarPosition = {0.2f, 0.0f, -0.5f};
    p.avatarEulerAnglesDegrees = {0, 30, 0};
    p.avatarScale = 1;
    p.ambientLightIntensity = 300;
    p.floorPosition = {0, 0, 0};
    p.cameraPosition = {0, 1.2f, 3.5f};
    p.cameraEulerAnglesDegrees = {-8, 0, 0};
    p.lightPosition = {1, 3, 2};
    p.lightShadowRadius = 20;
    p.lightIntensity = 900;
    p.lightShadowAlpha = 0.6;
    ASSERT_TRUE(stage.setObject(avatar, p, {}).ok());
    EXPECT_NEAR(avatar->childNode("mixamorig:LeftToeBase")->worldPosition().y, 0.0f, 1e-5f);
    EXPECT_NEAR(avatar->position().x, 0.2f, 1e-6f);
}

TEST_F(PresetAvatarTest, StagedRenderMatchesTheReference) {
    auto avatar = loadedAvatar();
    DefaultSceneView stage;
    stage.setEnableFloor(true);
    stage.updateFloor();
    ASSERT_TRUE(stage.setObject(avatar, std::nullopt, {}).ok());
    auto settings = scene::AnimationSettings::defaults();
    settings.usesSceneTimeBase = true;
    VirtualObject::applySkeletalAnimation(*danceScene("korvane_groove"), "animation", settings,
                                          stage.scene()->rootNode());

    constexpr int width = 360, height = 640;
    auto renderer = scene::OffscreenRenderer::create({width, height});
    ASSERT_TRUE(renderer.ok()) << renderer.error().message;
    auto frame =
        (*renderer)->render(*stage.scene(), stage.pointOfView(), 8.0, scene::Color::white());
    ASSERT_TRUE(frame.ok()) << frame.error().message;

    // The avatar is there (its blue shirt in the middle) and its shadow lies on the floor
    // around its feet: grey pixels below the knees, away from the body.
    int avatarPixels = 0, shadowPixels = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const scene::Color c = pixelAt(*frame, x, y);
            const bool grey =
                std::abs(c.red - c.green) < 0.02f && std::abs(c.green - c.blue) < 0.02f;
            if (c.red + c.green + c.blue < 2.9f && !grey) ++avatarPixels;
            if (y > height * 0.6 && grey && c.red < 0.95f && c.red > 0.3f) ++shadowPixels;
        }
    }
    EXPECT_GT(avatarPixels, width * height / 40);
    EXPECT_GT(shadowPixels, 100);

    if (std::getenv("KORVANE_UPDATE_REFERENCES")) {
        const auto png = frame->encodePNG();
        ASSERT_TRUE(png);
        std::ofstream(kReference, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        GTEST_SKIP() << "reference written to " << kReference;
    }
    const auto reference = platform::image::Image::load(kReference);
    ASSERT_TRUE(reference) << "no reference picture at " << kReference;
    ASSERT_EQ(reference->width(), width);
    ASSERT_EQ(reference->height(), height);
    // Rounding and the grain of soft shadows may differ between Mesa builds; the picture
    // may not.
    const auto& actual = frame->pixels();
    const auto& expected = reference->pixels();
    double total = 0;
    int far = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        const int difference = std::abs(int(actual[i]) - int(expected[i]));
        total += difference;
        if (difference > 40) ++far;
    }
    EXPECT_LT(total / double(actual.size()), 1.5) << "mean difference per channel";
    EXPECT_LT(far, int(actual.size() / 200)) << "channels far off";
}
