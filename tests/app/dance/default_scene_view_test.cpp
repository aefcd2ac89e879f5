// ctest-label: scene
#include <gtest/gtest.h>

#include <cmath>

#include "app/dance/default_scene_view.h"
#include "platform/scene/offscreen_renderer.h"
#include "tests/support/scene_fixtures.h"
#include "tests/support/temp_home.h"

namespace scene = platform::scene;
using korvane::CoordinatePosition;
using korvane::DefaultSceneView;
using korvane::SceneParameters;
using korvane::VirtualObject;
using korvane::test::pixelAt;
using korvane::test::SceneFixtureFiles;
using korvane::test::solidImage;
using korvane::test::TempHome;
using scene::Vec3;

namespace {

// The pi that turns the degree parameters into the radians the stage's nodes report: 90 degrees
// becomes about 1.5708.
constexpr float kStagePi = 3.1415925f;

// Each of the three components is checked on its own, so a failure names the component. The
// default tolerance of 1e-5 absorbs float rounding from the degree conversion and from atan.
void expectVec3Near(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// A loaded avatar with made-up measurements and nothing inside.
std::shared_ptr<VirtualObject> measuredAvatar(float cameraY, float cameraZ, float yPosition = 0) {
    // cameraX is always 0.25, so it shows up unchanged as the camera's x in the test without
    // parameters. cameraY and cameraZ vary per avatar.
    VirtualObject::VirtualInfo info;
    info.cameraX = 0.25f;
    info.cameraY = cameraY;
    info.cameraZ = cameraZ;
    info.yPosition = yPosition;
    // Marked loaded because setObject refuses any avatar that is not loaded.
    info.loadingStatus = VirtualObject::LoadingType::loaded;
    // The node is empty, so only the measurements in info affect the staging.
    return VirtualObject::makeLoaded("avatar.fbx", scene::Node::make(), info);
}

// Every value here differs from the stage's own defaults (ambient 150, light 1000, shadow radius
// 30, shadow alpha 0.5). That lets each test see that each field was applied.
SceneParameters danceParameters() {
    SceneParameters p;
    p.avatarPosition = {0.5f, 0.1f, -1};
    p.avatarEulerAnglesDegrees = {0, 90, 0};
    p.avatarScale = 1.5f;
    p.ambientLightIntensity = 400;
    p.floorPosition = {0, -0.2f, 0};
    p.cameraPosition = {0, 1.4f, 4};
    p.cameraEulerAnglesDegrees = {-10, 0, 0};
    p.lightPosition = {1, 4, 2};
    p.lightShadowRadius = 12;
    p.lightIntensity = 800;
    p.lightShadowAlpha = 0.7;
    return p;
}

// Only direct children of the root are checked. A node attached deeper, such as the ambient light
// under the camera, counts as not in the scene.
bool inScene(DefaultSceneView& stage, const scene::NodePtr& node) {
    for (const auto& child : stage.scene()->rootNode()->childNodes()) {
        if (child == node) return true;
    }
    return false;
}

}  // namespace

// Checks a freshly built stage before any avatar is staged. The floor already exists but is not
// attached to the root.
TEST(DefaultSceneView, SetsUpCameraLightsAndFloor) {
    TempHome home;
    DefaultSceneView stage;
    ASSERT_TRUE(stage.scene());
    EXPECT_TRUE(inScene(stage, stage.cameraNode()));
    EXPECT_TRUE(inScene(stage, stage.frontLightNode()));
    // The floor is built but stays out of the scene until it is enabled and updateFloor runs.
    EXPECT_FALSE(stage.floorNode()->parent());
    EXPECT_EQ(stage.pointOfView(), stage.cameraNode());
    EXPECT_EQ(stage.backgroundColor(), platform::Color::clear());
    ASSERT_TRUE(stage.cameraNode()->camera());

    // The ambient light is a child of the camera node rather than of the root, so inScene would
    // not find it.
    const auto& ambient = stage.cameraAmbientLightNode();
    EXPECT_EQ(ambient->parent(), stage.cameraNode());
    EXPECT_EQ(ambient->light()->type, scene::Light::Type::ambient);
    EXPECT_EQ(ambient->light()->intensity, 150.0f);

    const auto& front = *stage.frontLightNode()->light();
    EXPECT_TRUE(stage.frontLightNode()->isMovable());
    EXPECT_EQ(front.type, scene::Light::Type::omni);
    EXPECT_TRUE(front.castsShadow);
    EXPECT_EQ(front.intensity, 1000.0f);
    EXPECT_EQ(front.attenuationFalloffExponent, 0.0f);
    EXPECT_EQ(front.shadowRadius, 30.0f);
    EXPECT_EQ(front.shadowMapWidth, 1024);
    EXPECT_EQ(front.shadowSampleCount, 128);
    // Black shadow at alpha 0.5. Parameters replace only the alpha, as the test with
    // lightShadowAlpha 0.7 shows.
    EXPECT_EQ(front.shadowColor, (platform::Color{0, 0, 0, 0.5f}));

    const auto& floor = stage.floorNode()->geometry();
    EXPECT_EQ(floor->kind(), scene::Geometry::Kind::floor);
    EXPECT_EQ(floor->reflectivity(), 0.0f);
    ASSERT_EQ(floor->materials.size(), 1u);
    // A shadow-only material with a transparent white diffuse shows shadows on the floor and
    // nothing else. The render test below relies on this.
    EXPECT_EQ(floor->firstMaterial()->lightingModel, scene::LightingModel::shadowOnly);
    EXPECT_EQ(floor->firstMaterial()->diffuse.color(), (platform::Color{1, 1, 1, 0}));
}

// Two updateFloor calls with the floor enabled must still leave one floor child. Disabling
// detaches it, and with no scene updateFloor does nothing.
TEST(DefaultSceneView, FloorIsShownOnlyWhenEnabledAndOnce) {
    TempHome home;
    DefaultSceneView stage;
    stage.setEnableFloor(true);
    stage.updateFloor();
    stage.updateFloor();
    // Counts every matching child instead of using inScene, which stops at the first match and
    // would hide a duplicate.
    int floors = 0;
    for (const auto& child : stage.scene()->rootNode()->childNodes())
        floors += child == stage.floorNode() ? 1 : 0;
    EXPECT_EQ(floors, 1);
    stage.setEnableFloor(false);
    stage.updateFloor();
    EXPECT_FALSE(stage.floorNode()->parent());

    // Once the scene is removed, enabling the floor and updating must leave it detached.
    stage.setScene(nullptr);
    stage.setEnableFloor(true);
    stage.updateFloor();  // no scene: nothing happens
    EXPECT_FALSE(stage.floorNode()->parent());
}

TEST(DefaultSceneView, WithoutParametersTheCameraFollowsTheAvatarsSize) {
    TempHome home;
    DefaultSceneView stage;
    auto avatar = measuredAvatar(1, 3);
    // The avatar starts off identity so the reset is visible.
    avatar->setPosition({4, 4, 4});
    avatar->setScale({2, 2, 2});
    // The background is set first, to show that staging without parameters leaves it alone.
    stage.scene()->setBackground(scene::share(solidImage(2, 2, platform::Color::white())));
    ASSERT_TRUE(stage.setObject(avatar, std::nullopt, {}).ok());

    EXPECT_EQ(stage.object(), avatar);
    EXPECT_TRUE(inScene(stage, avatar));
    expectVec3Near(avatar->position(), {0, 0, 0});
    expectVec3Near(avatar->scale(), {1, 1, 1});
    expectVec3Near(avatar->eulerAngles(), {0, 0, 0});
    expectVec3Near(stage.cameraNode()->position(), {0.25f, 2, 3});
    expectVec3Near(stage.cameraNode()->eulerAngles(), {-std::atan(0.25f), 0, 0});
    expectVec3Near(stage.frontLightNode()->position(), {0, 3, 3});
    // Light settings and background stay as they were.
    EXPECT_EQ(stage.frontLightNode()->light()->intensity, 1000.0f);
    EXPECT_TRUE(std::holds_alternative<scene::ImagePtr>(stage.scene()->background()));
}

// With parameters, the avatar, floor, camera, light and ambient intensity all take their values
// from the parameters, and the given picture becomes the background.
TEST(DefaultSceneView, ParametersPlaceAvatarFloorCameraAndLight) {
    TempHome home;
    DefaultSceneView stage;
    auto avatar = measuredAvatar(1, 3, 0.05f);
    const SceneParameters p = danceParameters();
    const auto picture = solidImage(2, 1, {0.2f, 0.4f, 0.6f, 1});
    ASSERT_TRUE(stage.setObject(avatar, p, picture).ok());

    // The y value is the avatar's own yPosition 0.05 plus the parameters' 0.1, which is 0.15. x
    // and z come straight from avatarPosition.
    expectVec3Near(avatar->position(), {0.5f, 0.05f + 0.1f, -1});
    // Degree parameters arrive as radians: 90 becomes a quarter turn.
    const float quarterTurn = 90 * kStagePi / 180;
    expectVec3Near(avatar->eulerAngles(), {0, quarterTurn, 0});
    expectVec3Near(avatar->scale(), {1.5f, 1.5f, 1.5f});
    EXPECT_EQ(stage.cameraAmbientLightNode()->light()->intensity, 400.0f);
    expectVec3Near(stage.floorNode()->position(), {0, -0.2f, 0});
    expectVec3Near(stage.cameraNode()->position(), {0, 1.4f, 4});
    expectVec3Near(stage.cameraNode()->eulerAngles(), {-10 * kStagePi / 180, 0, 0});
    expectVec3Near(stage.frontLightNode()->position(), {1, 4, 2});
    const auto& light = *stage.frontLightNode()->light();
    EXPECT_EQ(light.shadowRadius, 12.0f);
    EXPECT_EQ(light.intensity, 800.0f);
    EXPECT_EQ(light.shadowColor, (platform::Color{0, 0, 0, 0.7f}));
    const auto* background = std::get_if<scene::ImagePtr>(&stage.scene()->background());
    ASSERT_TRUE(background);
    // This compares buffer addresses, not pixel values, so a copied picture would fail even with
    // equal pixels.
    EXPECT_EQ(&(*background)->pixels(), &picture.pixels())
        << "the stage shares the picture's pixels";

    // Parameters without a picture clear the background.
    ASSERT_TRUE(stage.setObject(avatar, p, {}).ok());
    // An empty picture leaves the background holding no value at all, rather than keeping the old
    // image.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(stage.scene()->background()));
}

// A second setObject detaches the first avatar from the root and stages the second in its place.
TEST(DefaultSceneView, StagingAnotherAvatarReplacesTheFirst) {
    TempHome home;
    DefaultSceneView stage;
    auto first = measuredAvatar(1, 3);
    auto second = measuredAvatar(0.9f, 2.8f);
    ASSERT_TRUE(stage.setObject(first, std::nullopt, {}).ok());
    ASSERT_TRUE(stage.setObject(second, danceParameters(), {}).ok());
    EXPECT_FALSE(first->parent());
    EXPECT_TRUE(inScene(stage, second));
    EXPECT_EQ(stage.object(), second);
}

// A refused avatar changes nothing: the staged object, its place in the scene and the camera
// position all stay as before.
TEST(DefaultSceneView, RefusesAnAvatarThatIsNotLoaded) {
    TempHome home;
    DefaultSceneView stage;
    auto staged = measuredAvatar(1, 3);
    ASSERT_TRUE(stage.setObject(staged, std::nullopt, {}).ok());
    const Vec3 cameraBefore = stage.cameraNode()->position();
    auto unloaded = VirtualObject::make("avatar.fbx");
    const auto status = stage.setObject(unloaded, std::nullopt, {});
    ASSERT_FALSE(status.ok());
    // The error message must match word for word.
    EXPECT_EQ(status.error().message, "DefaultSceneView cannot stage an avatar that is not loaded");
    EXPECT_EQ(stage.object(), staged);
    EXPECT_TRUE(inScene(stage, staged));
    EXPECT_EQ(stage.cameraNode()->position(), cameraBefore);
    // A null avatar is refused as well.
    EXPECT_FALSE(stage.setObject(nullptr, std::nullopt, {}).ok());
}

// Renders a fixture avatar offscreen with the floor enabled. The test expects the body's colour in
// the middle and grey shadow pixels below it.
TEST(DefaultSceneView, StagedAvatarRendersWithItsFloorShadow) {
    TempHome home;
    SceneFixtureFiles files(home.root());
    auto avatar = VirtualObject::make(files.avatar);
    // Loaded before staging, since setObject refuses an avatar that is not loaded.
    avatar->load();
    DefaultSceneView stage;
    stage.setEnableFloor(true);
    stage.updateFloor();
    ASSERT_TRUE(stage.setObject(avatar, std::nullopt, {}).ok());
    const auto body = avatar->childNode("model_T");
    // After staging, the body node's material has black opaque specular.
    EXPECT_EQ(body->geometry()->firstMaterial()->specular.color(), (platform::Color{0, 0, 0, 1}));

    constexpr int width = 72, height = 128;
    auto renderer = scene::OffscreenRenderer::create({width, height});
    ASSERT_TRUE(renderer.ok()) << renderer.error().message;
    // An opaque white clear colour, so the shadow shows as grey against it.
    const platform::Color clear{1, 1, 1, 1};
    auto frame = (*renderer)->render(*stage.scene(), stage.pointOfView(), 0, clear);
    ASSERT_TRUE(frame.ok()) << frame.error().message;

    // The avatar covers the middle of the frame in the body's colour.
    const platform::Color middle = pixelAt(*frame, width / 2, height / 2);
    // Red above blue by more than 0.1 tells the body's colour apart from white or grey.
    EXPECT_GT(middle.red, middle.blue + 0.1f);
    // Its shadow falls on the floor behind its feet: below the middle of the frame, some
    // pixels darker than the white clear colour, with no avatar colour in them.
    int shadowed = 0;
    // Only the lower half is scanned, where the floor lies below the avatar's middle.
    for (int y = height / 2; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const platform::Color c = pixelAt(*frame, x, y);
            // Red below 0.9 with red and blue within 0.05 of each other is a grey darker than
            // white. That counts shadow and excludes the reddish body.
            if (c.red < 0.9f && std::abs(c.red - c.blue) < 0.05f) ++shadowed;
        }
    }
    EXPECT_GT(shadowed, 20);
}
