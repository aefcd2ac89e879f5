// ctest-label: video
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include <glm/glm.hpp>

#include "box_geometry.h"
#include "platform/image/pixel_buffer.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/scene/render/gl_program.h"
#include "tests/support/temp_home.h"

namespace scene = platform::scene;
namespace image = platform::image;
using platform::Color;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 96;

// A lit box over a shadow-only floor, its shadow cast by an omni light: every program of
// the renderer draws.
struct ShadowStage {
    scene::Scene scene;
    scene::NodePtr camera = scene::Node::make("camera");

    ShadowStage() {
        camera->setCamera(std::make_shared<scene::Camera>());
        camera->setPosition({0, 1.5f, 5});
        camera->setEulerAngles({-0.2f, 0, 0});
        auto ball = scene::Node::make("box");
        ball->setGeometry(korvane::test::boxGeometry(1, {0.9f, 0.2f, 0.1f, 1},
                                                     scene::LightingModel::blinn, false));
        ball->setPosition({0, 0.6f, 0});
        auto floor = scene::Node::make("floor");
        floor->setGeometry(scene::Geometry::makeFloor(0));
        floor->geometry()->firstMaterial()->lightingModel = scene::LightingModel::shadowOnly;
        auto sun = scene::Node::make("sun");
        sun->setLight(std::make_shared<scene::Light>());
        sun->light()->castsShadow = true;
        sun->light()->shadowColor = Color::black().withAlpha(0.7f);
        sun->light()->shadowRadius = 3;
        sun->setPosition({3, 4, 1});
        for (const auto& node : {camera, ball, floor, sun}) scene.rootNode()->addChildNode(node);
    }
};

// Makes a renderer on a thread of its own and draws the stage into a buffer there.
image::PixelBufferPtr renderOnAThreadOfItsOwn(const ShadowStage& stage) {
    image::PixelBufferPtr frame =
        image::PixelBuffer::create(kWidth, kHeight, image::PixelFormat::rgba32);
    std::thread([&] {
        auto renderer = scene::OffscreenRenderer::create({kWidth, kHeight});
        ASSERT_TRUE(renderer.ok()) << renderer.error().describe();
        ASSERT_TRUE((*renderer)->render(stage.scene, stage.camera, 0, Color::clear(), *frame).ok());
    }).join();
    return frame;
}

}  // namespace

// Each render thread has its own renderer and context; the programs are compiled by the
// first only, and a renderer that loaded them draws the very same pixels.
TEST(RendererPrograms, LaterRenderersLoadTheFirstOnesProgramsAndDrawTheSamePixels) {
    korvane::test::TempHome home;
    ShadowStage stage;
    const auto first = renderOnAThreadOfItsOwn(stage);
    const int loadsBefore = scene::render::GlProgram::binaryLoads();
    const auto second = renderOnAThreadOfItsOwn(stage);
    EXPECT_EQ(scene::render::GlProgram::binaryLoads() - loadsBefore, 4)
        << "surface, shadow catcher, shadow map and background, all loaded";
    int differing = 0, shaded = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth * 4; ++x) {
            differing += first->row(y)[x] != second->row(y)[x];
            shaded += x % 4 == 3 && first->row(y)[x] != 0;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(shaded, kWidth * kHeight / 20) << "the box and its shadow were drawn";
}
