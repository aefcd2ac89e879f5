// ctest-label: scene
#include <gtest/gtest.h>

#include <cmath>

#include "platform/scene/import/helper_chain.h"
#include "platform/scene/import/textures.h"
#include "platform/scene/model_import.h"
#include "platform/scene/skinner.h"
#include "tests/support/scene_fixtures.h"
#include "tests/support/temp_home.h"

namespace scene = platform::scene;
using namespace korvane::test;

namespace {

constexpr float kTolerance = 1e-4f;

// An FBX bone with a pre-rotation of 90° about x, 1 m up, turned about y over one second;
// `pivot` adds a rotation pivot, which makes Assimp animate the helper nodes instead of
// the bone.
std::string helperChainFbx(bool pivot) {
    // The two variants of the text differ only in this property line.
    std::string pivotLine =
        pivot ? "\t\t\tP: \"RotationPivot\", \"Vector3D\", \"Vector\", \"\",0,0.25,0\n" : "";
    return "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: "
           "1003\n\tFBXVersion: 7400\n}\n"
           "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n\t\tP: \"TimeMode\", "
           "\"enum\", \"\", \"\",6\n\t}\n}\n"
           "Objects:  {\n"
           "\tModel: 100, \"Model::mixamorig:Hips\", \"LimbNode\" {\n\t\tVersion: "
           "232\n\t\tProperties70:  {\n"
           "\t\t\tP: \"RotationActive\", \"bool\", \"\", \"\",1\n"
           "\t\t\tP: \"PreRotation\", \"Vector3D\", \"Vector\", \"\",90,0,0\n" +
           pivotLine +
           "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,1,0\n\t\t}\n\t}\n"
           "\tModel: 101, \"Model::mixamorig:Spine\", \"LimbNode\" {\n\t\tVersion: "
           "232\n\t\tProperties70:  {\n"
           "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0.5,0\n\t\t}\n\t}\n"
           "\tAnimationStack: 200, \"AnimStack::turn\", \"\" {\n\t\tProperties70:  {\n"
           "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\",46186158000\n\t\t}\n\t}\n"
           "\tAnimationLayer: 201, \"AnimLayer::Base\", \"\" {\n\t}\n"
           "\tAnimationCurveNode: 202, \"AnimCurveNode::R\", \"\" {\n\t\tProperties70:  {\n"
           "\t\t\tP: \"d|X\", \"Number\", \"\", \"A\",0\n\t\t\tP: \"d|Y\", \"Number\", \"\", "
           "\"A\",0\n"
           "\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\",0\n\t\t}\n\t}\n"
           "\tAnimationCurve: 203, \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4008\n"
           "\t\tKeyTime: *2 {\n\t\t\ta: 0,46186158000\n\t\t}\n\t\tKeyValueFloat: *2 {\n\t\t\ta: "
           "0,90\n\t\t}\n"
           "\t\tKeyAttrFlags: *1 {\n\t\t\ta: 24836\n\t\t}\n\t\tKeyAttrDataFloat: *4 {\n\t\t\ta: "
           "0,0,255790911,0\n\t\t}\n"
           "\t\tKeyAttrRefCount: *1 {\n\t\t\ta: 2\n\t\t}\n\t}\n}\n"
           "Connections:  {\n\tC: \"OO\",100,0\n\tC: \"OO\",101,100\n\tC: \"OO\",201,200\n\tC: "
           "\"OO\",202,201\n"
           "\tC: \"OP\",202,100, \"Lcl Rotation\"\n\tC: \"OP\",203,202, \"d|Y\"\n}\n";
}

// Each axis is checked on its own, so a failure names the component that is off.
void expectNear(const scene::Vec3& actual, const scene::Vec3& expected,
                float tolerance = kTolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Equal as rotations (q and -q are the same rotation).
void expectSameRotation(const scene::Quat& actual, const scene::Quat& expected,
                        float tolerance = kTolerance) {
    // Both sides are normalised first, so the dot of two equal rotations is ±1; abs() accepts
    // either sign.
    EXPECT_NEAR(std::abs(glm::dot(glm::normalize(actual), glm::normalize(expected))), 1.0f,
                tolerance)
        << "actual (" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w
        << ")";
}

class ModelImportTest : public ::testing::Test {
  protected:
    // Fixtures go under the temporary home's models folder, and the returned path is what import()
    // reads.
    std::filesystem::path write(const std::string& name, const std::string& content) {
        const auto path = home_.root() / "models" / name;
        writeFixture(path, content);
        return path;
    }

    // A failed import is reported with its error message as a failed expectation before value() is
    // taken.
    scene::ImportedModel import(const std::filesystem::path& path,
                                scene::ImportOptions options = {}) {
        auto model = scene::ImportedModel::import(path, options);
        EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().message);
        return std::move(model).value();
    }

    // Root of the temporary folder that the written fixtures live under.
    TempHome home_;
};

}  // namespace

TEST_F(ModelImportTest, AvatarBecomesNodesWithSkinnedMeshesAndMaterials) {
    auto model = import(write("avatar.gltf", gltfAvatar(fixtureHumanoid(), {})), {true, true});
    const auto root = model.modelScene()->rootNode();
    ASSERT_EQ(root->childNodes().size(), 1u);  // the file's own root
    // The root has only one child, yet three differently named nodes are found, so childNode()
    // looks deeper than direct children.
    const auto body = root->childNode("model_T");
    const auto head = root->childNode("head");
    const auto hips = root->childNode("Armature_mixamorig_Hips");
    ASSERT_TRUE(body && head && hips);
    EXPECT_TRUE(hips->isBone());
    EXPECT_FALSE(body->isBone());

    ASSERT_TRUE(body->geometry());
    ASSERT_TRUE(body->skinner());
    ASSERT_EQ(body->geometry()->materials.size(), 1u);
    // The file's linear base colour (0.8, 0.5, 0.3) as an sRGB colour.
    const platform::Color diffuse = body->geometry()->firstMaterial()->diffuse.color();
    EXPECT_NEAR(diffuse.red, 0.9063f, 1e-3f);
    EXPECT_NEAR(diffuse.green, 0.7354f, 1e-3f);
    EXPECT_NEAR(diffuse.blue, 0.5838f, 1e-3f);
    // The skinner's skeleton and skeletonRoot() agree on the hips, and so does a lookup starting
    // from a leaf bone such as the left toe.
    EXPECT_EQ(body->skinner()->skeleton(), hips);
    EXPECT_EQ(scene::skeletonRoot(body), hips);
    EXPECT_EQ(scene::skeletonRoot(root->childNode("Armature_mixamorig_LeftToeBase")), hips);

    // The posed box of the body: the toes' boxes reach 2 cm below the ground.
    const scene::BoundingBox box = body->boundingBox();
    EXPECT_NEAR(box.min.y, -0.02f, 1e-3f);
    EXPECT_NEAR(box.max.y, 1.75f, 1e-3f);
}

TEST_F(ModelImportTest, SkinWeightsAreRenormalisedToOne) {
    auto model = import(write("avatar.gltf", gltfAvatar(fixtureHumanoid(), {})));
    const auto body = model.modelScene()->rootNode()->childNode("model_T");
    const auto& weights = body->skinner()->weights().weights;
    ASSERT_FALSE(weights.empty());
    bool sawSplit = false;
    for (const scene::Vec4& w : weights) {
        // The four weights of every vertex must add up to 1 within 1e-5.
        EXPECT_NEAR(w.x + w.y + w.z + w.w, 1.0f, 1e-5f);
        // A vertex weighted 0.8 and 0.8 is divided by its total of 1.6, giving 0.5 and 0.5;
        // sawSplit records that such a vertex was seen.
        if (std::abs(w.x - 0.5f) < 1e-5f && std::abs(w.y - 0.5f) < 1e-5f) sawSplit = true;
    }
    EXPECT_TRUE(sawSplit) << "the vertex weighted 0.8 + 0.8 should read 0.5 + 0.5";
}

TEST_F(ModelImportTest, MovingABoneMovesTheSkinnedVertices) {
    auto model = import(write("avatar.gltf", gltfAvatar(fixtureHumanoid(), {})));
    const auto root = model.modelScene()->rootNode();
    const auto head = root->childNode("head");
    const float top = head->boundingBox().max.y;
    root->childNode("Armature_mixamorig_Head")->setPosition({0, 0.55f, 0});
    // The box follows the bone with no update call in between, so boundingBox() reflects the skin
    // as currently posed.
    EXPECT_NEAR(head->boundingBox().max.y, top + 0.1f, 1e-4f);
}

TEST_F(ModelImportTest, DanceAnimationComesUnderTheFileNameKeyWithSecondsAsTime) {
    FbxSkeletonOptions options;
    options.duration = 2.0;
    std::vector<double> times;
    std::vector<glm::vec3> rotations;
    // 61 frames at 30 fps span 0 to 2 s, turning 1.5° about z per frame, so frame 30 at 1 s is
    // 45°.
    for (int frame = 0; frame <= 60; ++frame) {
        times.push_back(frame / 30.0);
        rotations.emplace_back(0, 0, frame * 1.5f);
    }
    options.tracks = {{"Hips", "rotation", times, rotations},
                      {"LeftArm", "rotation", {0.0, 2.0}, {{0, 0, 0}, {0, 0, 90}}}};
    auto model =
        import(write("salsa_step.fbx", fbxSkeleton(fixtureHumanoid(), options)), {true, false});

    // The only key is the file stem with "-1"; asking for "-2" gives no scene.
    ASSERT_EQ(model.animationKeys(), std::vector<std::string>{"salsa_step-1"});
    EXPECT_EQ(model.animationScene("salsa_step-2"), nullptr);
    const auto animationScene = model.animationScene("salsa_step-1");
    ASSERT_TRUE(animationScene);
    const auto hips = animationScene->rootNode()->childNode("mixamorig:Hips");
    ASSERT_TRUE(hips);
    // The hips carry three players, named after the animation key with a channel suffix, in
    // position, orientation, scale order.
    EXPECT_EQ(hips->animationKeys(),
              (std::vector<std::string>{"salsa_step-1-position", "salsa_step-1-orientation",
                                        "salsa_step-1-scale"}));
    const auto orientation = hips->animationPlayer("salsa_step-1-orientation")->animation();
    EXPECT_EQ(orientation->keyPath, "orientation");
    EXPECT_EQ(orientation->keyframeCount(), 61u);
    // The duration comes from the file, the 2 s set in options.
    EXPECT_DOUBLE_EQ(orientation->timing.duration, 2.0);
    // Frame 30 (1 s): 45° about z.
    expectSameRotation(scene::fromXYZW(orientation->vec4Values()[30]),
                       glm::angleAxis(glm::radians(45.0f), scene::Vec3(0, 0, 1)));
    // Key times are fractions of the pass: 1 s of 2 s is 0.5.
    EXPECT_NEAR(orientation->keyTimes[30], 0.5f, 1e-6f);

    // The skeleton root of the animation scene is the hips (the armature carries no track).
    EXPECT_EQ(scene::skeletonRoot(animationScene->rootNode()), hips);
    // Each call gives its own copy, so retargeting one leaves the next untouched.
    EXPECT_NE(model.animationScene("salsa_step-1")
                  ->rootNode()
                  ->childNode("mixamorig:Hips")
                  ->animationPlayer("salsa_step-1-orientation")
                  ->animation(),
              orientation);
}

TEST_F(ModelImportTest, HelperChainWithTheBonesOwnTrackFoldsIntoTheBone) {
    auto model = import(write("prerotation.fbx", helperChainFbx(false)));
    const auto root = model.modelScene()->rootNode();
    const auto hips = root->childNode("mixamorig:Hips");
    ASSERT_TRUE(hips);
    // No node name may keep the helper marker, so every helper node must have been folded away.
    root->enumerateHierarchy([](scene::Node& node) {
        EXPECT_EQ(node.name().find("$AssimpFbx$"), std::string::npos) << node.name();
    });
    // The rest pose holds the bone's own translation, 1 m up, and its pre-rotation of 90° about x.
    expectNear(hips->position(), {0, 1, 0});
    expectSameRotation(hips->orientation(),
                       glm::angleAxis(glm::radians(90.0f), scene::Vec3(1, 0, 0)));

    const auto animated =
        model.animationScene("prerotation-1")->rootNode()->childNode("mixamorig:Hips");
    // Local time here is 0, so the orientation is the pre-rotation alone.
    animated->evaluateAnimations(1.0);  // first evaluation: start of the animation
    expectSameRotation(animated->presentationOrientation(),
                       glm::angleAxis(glm::radians(90.0f), scene::Vec3(1, 0, 0)));
    animated->evaluateAnimations(2.0);  // one second later: the end
    // The pre-rotation sits on the left, applied outside the animated turn about y; the other
    // order would give a different rotation.
    const scene::Quat expected = glm::angleAxis(glm::radians(90.0f), scene::Vec3(1, 0, 0)) *
                                 glm::angleAxis(glm::radians(90.0f), scene::Vec3(0, 1, 0));
    expectSameRotation(animated->presentationOrientation(), expected);
    // Only the rotation is animated, so the position stays at 1 m up.
    expectNear(animated->presentationPosition(), {0, 1, 0});
}

TEST_F(ModelImportTest, HelperChainWithAnimatedHelpersFoldsTheirTracksIntoTheBone) {
    auto model = import(write("pivot.fbx", helperChainFbx(true)));
    // With a pivot the helpers carry the animation, yet after folding the orientation player must
    // be on the bone itself.
    const auto animated = model.animationScene("pivot-1")->rootNode()->childNode("mixamorig:Hips");
    ASSERT_TRUE(animated);
    ASSERT_TRUE(animated->animationPlayer("pivot-1-orientation"));
    const auto spine = animated->childNode("mixamorig:Spine");
    // At the end: T(0,1,0) · T(pivot) · PreRotation · Ry(90°) · T(-pivot), then the spine.
    animated->evaluateAnimations(0.0);
    animated->evaluateAnimations(1.0);
    const scene::Quat preRotation = glm::angleAxis(glm::radians(90.0f), scene::Vec3(1, 0, 0));
    const scene::Quat turn = glm::angleAxis(glm::radians(90.0f), scene::Vec3(0, 1, 0));
    const scene::Vec3 pivot(0, 0.25f, 0);
    // Rotating about a pivot p means moving to p, turning, and moving back, so the bone sits at T
    // + p − R·p with R the pre-rotation times the turn.
    const scene::Vec3 hipsAt = scene::Vec3(0, 1, 0) + pivot - preRotation * turn * pivot;
    // Column 3 of the world transform holds its translation.
    expectNear(scene::Vec3(animated->presentationWorldTransform()[3]), hipsAt);
    // The spine's local offset of 0.5 m along y is carried through the same rotation R from where
    // the hips end up.
    expectNear(scene::Vec3(spine->presentationWorldTransform()[3]),
               hipsAt + preRotation * turn * scene::Vec3(0, 0.5f, 0));
}

TEST_F(ModelImportTest, UnreadableFilesFailWithAReason) {
    struct Case {
        const char* name;
        const char* content;
    };
    // Three ways to fail: a file that does not exist, text that is no model, and an empty file.
    for (const Case& c : {Case{"missing.fbx", nullptr}, Case{"broken.fbx", "this is no model"},
                          Case{"empty.gltf", ""}}) {
        std::filesystem::path path = home_.root() / c.name;
        if (c.content) writeFixture(path, c.content);
        auto model = scene::ImportedModel::import(path, {});
        ASSERT_FALSE(model.ok()) << c.name;
        // Every message must name the file, so the reason can be traced to it.
        EXPECT_NE(model.error().message.find(c.name), std::string::npos) << model.error().message;
    }
}

TEST(HelperChain, OwnerNamesAndFoldedProductOfAStaticChain) {
    // The owner is the name before the helper marker; a name without the marker has no owner.
    EXPECT_EQ(scene::import::helperOwner("mixamorig:Hips_$AssimpFbx$_PreRotation"),
              "mixamorig:Hips");
    EXPECT_EQ(scene::import::helperOwner("mixamorig:Hips"), std::nullopt);
    const scene::Mat4 translate = scene::composeTransform({0, 1, 0}, {1, 0, 0, 0}, {1, 1, 1});
    const scene::Mat4 rotate =
        scene::composeTransform({0, 0, 0}, glm::angleAxis(1.0f, scene::Vec3(0, 0, 1)), {1, 1, 1});
    const std::vector<scene::import::ChainElement> chain = {{"a", translate, nullptr},
                                                            {"b", rotate, nullptr}};
    // Folding multiplies in chain order, the first element outermost; with no element animated
    // there is no folded channel.
    EXPECT_EQ(scene::import::foldedTransform(chain), translate * rotate);
    EXPECT_EQ(scene::import::foldedChannel(chain), std::nullopt);
}

TEST(TextureNames, StayInsideTheModelFolder) {
    const std::filesystem::path folder = "/models/avatar";
    // Subfolders inside the model folder are kept, while parent-folder steps, absolute paths and
    // backslash paths are cut down to the file name inside the folder; a bare ".." gives an empty
    // path.
    EXPECT_EQ(scene::import::confinedTexturePath(folder, "skin.png"), folder / "skin.png");
    EXPECT_EQ(scene::import::confinedTexturePath(folder, "textures/skin.png"),
              folder / "textures/skin.png");
    EXPECT_EQ(scene::import::confinedTexturePath(folder, "../../etc/passwd"), folder / "passwd");
    EXPECT_EQ(scene::import::confinedTexturePath(folder, "/etc/passwd"), folder / "passwd");
    EXPECT_EQ(scene::import::confinedTexturePath(folder, "C:\\Users\\artist\\skin.png"),
              folder / "skin.png");
    EXPECT_EQ(scene::import::confinedTexturePath(folder, ".."), std::filesystem::path());
}
