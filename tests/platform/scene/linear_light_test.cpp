// ctest-label: video
// Colours are authored in sRGB and lit in linear light: pixel probes against what the
// linear model predicts, with the stage's default lights (ambient 150, a light of 1000).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "box_geometry.h"
#include "platform/scene/offscreen_renderer.h"
#include "tests/support/scene_fixtures.h"

namespace scene = platform::scene;
using korvane::test::paintedImage;
using korvane::test::pixelAt;
using korvane::test::solidImage;
using platform::Color;
using scene::Vec3;

namespace {

constexpr int kLitWidth = 90;
constexpr int kLitHeight = 160;

float decodeSrgb(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}
float encodeSrgb(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}

scene::NodePtr makeLight(scene::Light::Type type, float intensity) {
    auto node = scene::Node::make("light");
    node->setLight(std::make_shared<scene::Light>());
    node->light()->type = type;
    node->light()->intensity = intensity;
    node->light()->attenuationFalloffExponent = 0;
    return node;
}

struct LitStage {
    scene::Scene scene;
    scene::NodePtr camera = scene::Node::make("camera");

    LitStage() {
        camera->setCamera(std::make_shared<scene::Camera>());
        scene.rootNode()->addChildNode(camera);
    }

    glm::ivec2 pixelOf(const Vec3& world) const {
        const glm::vec4 clip = camera->camera()->projection(float(kLitWidth) / kLitHeight) *
                               glm::inverse(camera->worldTransform()) * glm::vec4(world, 1);
        const glm::vec3 ndc = glm::vec3(clip) / clip.w;
        return {int((ndc.x + 1) / 2 * kLitWidth), int((1 - ndc.y) / 2 * kLitHeight)};
    }
};

platform::image::Image renderLit(const LitStage& stage, Color clear = Color::white()) {
    auto renderer = scene::OffscreenRenderer::create({kLitWidth, kLitHeight});
    EXPECT_TRUE(renderer.ok()) << (renderer.ok() ? "" : renderer.error().message);
    if (!renderer.ok()) return {};
    auto frame = (*renderer)->render(stage.scene, stage.camera, 0, clear);
    EXPECT_TRUE(frame.ok()) << (frame.ok() ? "" : frame.error().message);
    return frame.ok() ? *std::move(frame) : platform::image::Image{};
}

}  // namespace

// A picture shown without lighting comes out with the pixels it was authored with, every
// one of the 256 levels in every channel.
TEST(LinearLight, AnUnlitBackgroundKeepsItsPixels) {
    LitStage stage;
    const auto picture = paintedImage(kLitWidth, kLitHeight, [](int x, int y) {
        const int i = y * kLitWidth + x;
        return Color::fromRGBA8(std::uint8_t(i % 256), std::uint8_t((i * 7 + 3) % 256),
                                std::uint8_t(255 - i % 256));
    });
    stage.scene.setBackground(scene::share(picture));
    stage.camera->setPosition({0, 0, 5});
    const auto frame = renderLit(stage);
    ASSERT_EQ(frame.width(), kLitWidth);
    EXPECT_TRUE(frame.pixels() == picture.pixels());
    // A second frame copies the composed background: the same pixels again.
    LitStage again;
    again.scene.setBackground(scene::share(picture));
    auto renderer = scene::OffscreenRenderer::create({kLitWidth, kLitHeight});
    ASSERT_TRUE(renderer.ok());
    ASSERT_TRUE((*renderer)->render(again.scene, again.camera, 0, Color::white()).ok());
    auto second = (*renderer)->render(again.scene, again.camera, 0, Color::white());
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second->pixels() == picture.pixels());
}

// A flat surface of a known sRGB colour under an ambient light of 150 and a light of 1000
// (the stage's defaults) that reaches it at a given angle: sRGB(linear(colour) × (0.15 +
// cos angle)), clipped at white.
TEST(LinearLight, AFlatMaterialShowsWhatTheLinearModelPredicts) {
    struct Probe {
        const char* name;
        Color color;
        float angleDegrees;
        scene::LightingModel model;
    };
    const Probe probes[] = {
        {"white facing the light", {1, 1, 1, 1}, 0, scene::LightingModel::lambert},
        {"light grey facing the light", {0.8f, 0.8f, 0.8f, 1}, 0, scene::LightingModel::lambert},
        {"light blue facing the light", {0.45f, 0.7f, 0.95f, 1}, 0, scene::LightingModel::lambert},
        {"grey trousers at 60 degrees",
         {0.35f, 0.37f, 0.45f, 1},
         60,
         scene::LightingModel::lambert},
        {"skin at 75 degrees", {0.9f, 0.72f, 0.6f, 1}, 75, scene::LightingModel::blinn},
        {"dark red at 45 degrees", {0.4f, 0.05f, 0.05f, 1}, 45, scene::LightingModel::lambert},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        LitStage stage;
        stage.camera->setPosition({0, 0, 4});
        auto box = scene::Node::make("box");
        box->setGeometry(korvane::test::boxGeometry(1, probe.color, probe.model));
        box->geometry()->firstMaterial()->specular.setColor(Color::black());
        auto ambient = makeLight(scene::Light::Type::ambient, 150);
        auto light = makeLight(scene::Light::Type::omni, 1000);
        const float angle = glm::radians(probe.angleDegrees);
        light->setPosition(Vec3(0, std::sin(angle), std::cos(angle)) * 200.0f + Vec3(0, 0, 0.5f));
        for (const auto& node : {box, ambient, light}) stage.scene.rootNode()->addChildNode(node);

        const auto frame = renderLit(stage);
        const glm::ivec2 at = stage.pixelOf({0, 0, 0.5f});
        const Color actual = pixelAt(frame, at.x, at.y);
        const float lit = 0.15f + std::cos(angle);
        const Color expected{encodeSrgb(decodeSrgb(probe.color.red) * lit),
                             encodeSrgb(decodeSrgb(probe.color.green) * lit),
                             encodeSrgb(decodeSrgb(probe.color.blue) * lit), 1};
        EXPECT_NEAR(actual.red, expected.red, 2.5f / 255);
        EXPECT_NEAR(actual.green, expected.green, 2.5f / 255);
        EXPECT_NEAR(actual.blue, expected.blue, 2.5f / 255);
    }
}

// Where a shadow of alpha a falls on a shadow-only floor, the background shows with a of
// its light taken away and the shadow colour's light put in its place, in linear light;
// over a background colour and over a background picture alike.
TEST(LinearLight, AFloorShadowDarkensTheBackgroundByItsAlphaInLinearLight) {
    struct Probe {
        const char* name;
        Color background;
        Color shadow;
        bool asPicture;
    };
    const Probe probes[] = {
        {"black shadow of 0.5 on light grey", {0.8f, 0.8f, 0.8f, 1}, {0, 0, 0, 0.5f}, false},
        {"black shadow of 0.5 on an orange picture",
         {0.95f, 0.55f, 0.12f, 1},
         {0, 0, 0, 0.5f},
         true},
        {"black shadow of 0.7 on blue", {0.2f, 0.4f, 0.9f, 1}, {0, 0, 0, 0.7f}, false},
        {"purple shadow of 0.6 on white", {1, 1, 1, 1}, {0.3f, 0.1f, 0.5f, 0.6f}, true},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        LitStage stage;
        stage.camera->setPosition({0, 6, 0.01f});
        stage.camera->setEulerAngles({-1.5707f, 0, 0});
        if (probe.asPicture) {
            stage.scene.setBackground(
                scene::share(solidImage(kLitWidth, kLitHeight, probe.background)));
        } else {
            stage.scene.setBackground(probe.background);
        }
        auto caster = scene::Node::make("caster");
        caster->setGeometry(
            korvane::test::boxGeometry(1.5f, {1, 1, 1, 1}, scene::LightingModel::lambert));
        caster->setPosition({0, 1, 0});
        auto floor = scene::Node::make("floor");
        auto floorGeometry = scene::Geometry::makeFloor(0);
        floorGeometry->firstMaterial()->lightingModel = scene::LightingModel::shadowOnly;
        floor->setGeometry(floorGeometry);
        auto light = makeLight(scene::Light::Type::omni, 1000);
        light->light()->castsShadow = true;
        light->light()->shadowColor = probe.shadow;
        light->light()->shadowRadius = 2;
        light->setPosition({0, 5, 2.5f});
        for (const auto& node : {caster, floor, light}) stage.scene.rootNode()->addChildNode(node);

        const auto frame = renderLit(stage);
        // The box (1.5 m wide, 0.25...1.75 m up) seen from above hides the middle of the
        // floor; its shadow from a light up and towards +z lies at z -0.9...-2.5.
        const glm::ivec2 shadowed = stage.pixelOf({0, 0, -1.7f});
        const glm::ivec2 open = stage.pixelOf({1.5f, 0, 2.0f});
        const Color shadow = pixelAt(frame, shadowed.x, shadowed.y);
        const Color bare = pixelAt(frame, open.x, open.y);
        const float a = probe.shadow.alpha;
        auto expected = [&](float background, float shadowColor) {
            return encodeSrgb(decodeSrgb(background) * (1 - a) + decodeSrgb(shadowColor) * a);
        };
        EXPECT_NEAR(bare.red, probe.background.red, 1.0f / 255);
        EXPECT_NEAR(bare.blue, probe.background.blue, 1.0f / 255);
        EXPECT_NEAR(shadow.red, expected(probe.background.red, probe.shadow.red), 2.5f / 255);
        EXPECT_NEAR(shadow.green, expected(probe.background.green, probe.shadow.green), 2.5f / 255);
        EXPECT_NEAR(shadow.blue, expected(probe.background.blue, probe.shadow.blue), 2.5f / 255);
    }
}
