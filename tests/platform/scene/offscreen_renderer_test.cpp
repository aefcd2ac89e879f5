// ctest-label: scene
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>

#include "box_geometry.h"
#include "platform/dispatch/thread_priority.h"
#include "platform/image/pixel_buffer.h"
#include "platform/scene/model_import.h"
#include "platform/scene/offscreen_renderer.h"
#include "tests/support/scene_fixtures.h"
#include "tests/support/temp_home.h"

namespace scene = platform::scene;
namespace dispatch = platform::dispatch;
using korvane::test::paintedImage;
using korvane::test::pixelAt;
using platform::Color;
using scene::Vec3;

namespace {

constexpr int kWidth = 90;
constexpr int kHeight = 160;

// A red cube on a shadow-catching floor, lit from the right so that its shadow falls to
// the left, seen from the front and a little above.
struct CubeStage {
    scene::Scene scene;
    scene::NodePtr camera = scene::Node::make("camera");
    scene::NodePtr cube = scene::Node::make("cube");
    scene::NodePtr floor = scene::Node::make("floor");

    CubeStage() {
        camera->setCamera(std::make_shared<scene::Camera>());
        camera->setPosition({0, 1.5f, 5});
        camera->setEulerAngles({-0.2f, 0, 0});
        cube->setGeometry(korvane::test::boxGeometry(1, {0.9f, 0.1f, 0.1f, 1}));
        cube->setPosition({0, 0.5f, 0});
        auto floorGeometry = scene::Geometry::makeFloor(0);
        floorGeometry->firstMaterial()->lightingModel = scene::LightingModel::shadowOnly;
        floor->setGeometry(floorGeometry);
        auto ambient = scene::Node::make("ambient");
        ambient->setLight(std::make_shared<scene::Light>());
        ambient->light()->type = scene::Light::Type::ambient;
        ambient->light()->intensity = 300;
        auto sun = scene::Node::make("sun");
        sun->setLight(std::make_shared<scene::Light>());
        sun->light()->attenuationFalloffExponent = 0;
        sun->light()->castsShadow = true;
        sun->light()->shadowColor = Color::black().withAlpha(0.8f);
        sun->light()->shadowRadius = 4;
        sun->setPosition({4, 4, 0});
        for (const auto& node : {camera, cube, floor, ambient, sun})
            scene.rootNode()->addChildNode(node);
    }

    // Where a world point lands in the frame (top-left origin).
    glm::ivec2 pixelOf(const Vec3& world) const {
        const glm::vec4 clip = camera->camera()->projection(float(kWidth) / kHeight) *
                               glm::inverse(camera->worldTransform()) * glm::vec4(world, 1);
        const glm::vec3 ndc = glm::vec3(clip) / clip.w;
        return {int((ndc.x + 1) / 2 * kWidth), int((1 - ndc.y) / 2 * kHeight)};
    }
};

std::unique_ptr<scene::OffscreenRenderer> makeRenderer(
    scene::SkinningMode skinning = scene::defaultSkinningMode()) {
    auto renderer = scene::OffscreenRenderer::create({kWidth, kHeight, skinning});
    EXPECT_TRUE(renderer.ok()) << (renderer.ok() ? "" : renderer.error().message);
    return renderer.ok() ? std::move(renderer).value() : nullptr;
}

float brightness(Color c) {
    return (c.red + c.green + c.blue) / 3;
}

}  // namespace

TEST(OffscreenRenderer, DrawsLitGeometryAndTheFloorShadowTopRowFirst) {
    auto renderer = makeRenderer();
    ASSERT_TRUE(renderer);
    CubeStage stage;
    auto frame = renderer->render(stage.scene, stage.camera, 0, Color::white());
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    ASSERT_EQ(frame->width(), kWidth);
    ASSERT_EQ(frame->height(), kHeight);

    const glm::ivec2 cubeFront = stage.pixelOf({0, 0.5f, 0.5f});
    const Color cube = pixelAt(*frame, cubeFront.x, cubeFront.y);
    EXPECT_GT(cube.red, 0.2f);
    EXPECT_LT(cube.green, cube.red * 0.5f);

    // The floor is invisible except for the shadow, left of the cube.
    const glm::ivec2 shadowed = stage.pixelOf({-0.9f, 0, 0});
    const glm::ivec2 open = stage.pixelOf({1.2f, 0, 1.0f});
    EXPECT_LT(brightness(pixelAt(*frame, shadowed.x, shadowed.y)), 0.6f);
    EXPECT_GT(brightness(pixelAt(*frame, open.x, open.y)), 0.95f);
    // Top row first: the sky above the cube is the clear colour.
    EXPECT_EQ(pixelAt(*frame, kWidth / 2, 2), Color::white());
}

TEST(OffscreenRenderer, HiddenNodesAndTheirSubtreesAreNotDrawn) {
    auto renderer = makeRenderer();
    ASSERT_TRUE(renderer);
    CubeStage stage;
    auto holder = scene::Node::make("holder");
    stage.scene.rootNode()->addChildNode(holder);
    holder->addChildNode(stage.cube);
    holder->setHidden(true);
    auto frame = renderer->render(stage.scene, stage.camera, 0, Color::white());
    ASSERT_TRUE(frame.ok());
    for (size_t i = 0; i < frame->pixels().size(); ++i)
        ASSERT_EQ(frame->pixels()[i], 255) << "pixel byte " << i;
}

TEST(OffscreenRenderer, BackgroundImageCoversTheFrame) {
    auto renderer = makeRenderer();
    ASSERT_TRUE(renderer);
    CubeStage stage;
    // A wide image: its middle half fills the portrait frame, its sides are cut.
    stage.scene.setBackground(scene::share(paintedImage(40, 10, [](int x, int) {
        return (x < 12 || x >= 28) ? Color{1, 1, 0, 1} : Color{0, 0, 1, 1};
    })));
    auto frame = renderer->render(stage.scene, stage.camera, 0, Color::white());
    ASSERT_TRUE(frame.ok());
    const Color corner = pixelAt(*frame, 1, 1);
    EXPECT_NEAR(corner.blue, 1.0f, 0.02f);
    EXPECT_NEAR(corner.red, 0.0f, 0.02f);

    stage.scene.setBackground(Color{0, 1, 0, 1});
    frame = renderer->render(stage.scene, stage.camera, 0, Color::white());
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(pixelAt(*frame, 1, 1), (Color{0, 1, 0, 1}));
}

// A background drawn smaller than it is filters over all its pixels (its smaller levels are
// made); one drawn at its size shows its pixels as they are.
TEST(OffscreenRenderer, ABackgroundIsFilteredOnlyWhereItIsDrawnSmaller) {
    auto checkers = [](int scale) {
        return scene::share(paintedImage(kWidth * scale, kHeight * scale, [](int x, int y) {
            return (x + y) % 2 ? Color::white() : Color::black();
        }));
    };
    CubeStage stage;
    stage.cube->setHidden(true);
    for (int scale : {1, 3}) {
        SCOPED_TRACE(::testing::Message() << "image " << scale << "x the frame");
        auto renderer = makeRenderer();
        ASSERT_TRUE(renderer);
        stage.scene.setBackground(checkers(scale));
        auto frame = renderer->render(stage.scene, stage.camera, 0, Color::white());
        ASSERT_TRUE(frame.ok());
        int unlike = 0;
        for (int y = 10; y < 40; ++y) {
            for (int x = 10; x < 80; ++x) {
                const float value = pixelAt(*frame, x, y).red;
                if (scale == 1) {
                    unlike += std::abs(value - ((x + y) % 2 ? 1.0f : 0.0f)) > 0.01f;
                } else {
                    unlike += std::abs(value - 0.5f) > 0.1f;
                }
            }
        }
        EXPECT_EQ(unlike, 0);
    }
}

// The background is composed once and copied under every later frame: what moves over it,
// and a new image, show as a renderer drawing its first frame shows them.
TEST(OffscreenRenderer, AComposedBackgroundFollowsWhatMovesAndANewImage) {
    auto renderer = makeRenderer();
    ASSERT_TRUE(renderer);
    CubeStage stage;
    auto stripes = scene::share(paintedImage(40, 10, [](int x, int) {
        return (x / 4) % 2 ? Color{1, 1, 0, 1} : Color{0, 0, 1, 1};
    }));
    stage.scene.setBackground(stripes);
    ASSERT_TRUE(renderer->render(stage.scene, stage.camera, 0, Color::white()).ok());
    stage.cube->setPosition({-0.6f, 0.5f, 0});
    auto moved = renderer->render(stage.scene, stage.camera, 0, Color::white());
    auto fresh = makeRenderer();
    ASSERT_TRUE(fresh);
    auto firstFrame = fresh->render(stage.scene, stage.camera, 0, Color::white());
    ASSERT_TRUE(moved.ok() && firstFrame.ok());
    EXPECT_TRUE(moved->pixels() == firstFrame->pixels());

    stage.scene.setBackground(scene::share(paintedImage(40, 10, [](int, int) {
        return Color{1, 0, 0, 1};
    })));
    auto recoloured = renderer->render(stage.scene, stage.camera, 0, Color::white());
    ASSERT_TRUE(recoloured.ok());
    EXPECT_EQ(pixelAt(*recoloured, 1, 1), (Color{1, 0, 0, 1}));
    stage.scene.setBackground(stripes);
    auto again = renderer->render(stage.scene, stage.camera, 0, Color::white());
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->pixels() == firstFrame->pixels());
}

// A part of the frame read back holds the pixels the whole frame has there, with the shadow
// and a composed background, whichever part was drawn before.
TEST(OffscreenRenderer, APartOfTheFrameHasTheWholeFramesPixels) {
    auto whole = makeRenderer();
    auto part = makeRenderer();
    ASSERT_TRUE(whole && part);
    CubeStage stage;
    const auto background = scene::share(paintedImage(40, 10, [](int x, int) {
        return (x / 4) % 2 ? Color{1, 1, 0, 1} : Color{0, 0, 1, 1};
    }));
    struct Case {
        const char* name;
        platform::Rect area;
        platform::Rect expected;  // what is read back
    };
    const Case cases[] = {
        {"middle", {10, 40, 50, 60}, {10, 40, 50, 60}},
        {"top left corner", {0, 0, 30, 20}, {0, 0, 30, 20}},
        {"bottom rows", {0, 120, 90, 40}, {0, 120, 90, 40}},
        {"fractions round outwards", {10.5, 20.25, 9.25, 10.5}, {10, 20, 10, 11}},
        {"cut to the frame", {-10, 150, 40, 30}, {0, 150, 30, 10}},
        {"empty is the whole frame", {}, {0, 0, kWidth, kHeight}},
    };
    for (bool withBackground : {false, true}) {
        if (withBackground) stage.scene.setBackground(background);
        auto full = whole->render(stage.scene, stage.camera, 0, Color::white());
        ASSERT_TRUE(full.ok());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withBackground ? ", background image" : ""));
            part->setReadBackArea(c.area);
            EXPECT_EQ(part->readBackArea(), c.expected);
            auto picture = part->render(stage.scene, stage.camera, 0, Color::white());
            ASSERT_TRUE(picture.ok()) << picture.error().message;
            ASSERT_EQ(picture->width(), int(c.expected.width()));
            ASSERT_EQ(picture->height(), int(c.expected.height()));
            int differing = 0;
            for (int y = 0; y < picture->height(); ++y)
                for (int x = 0; x < picture->width(); ++x)
                    differing +=
                        pixelAt(*picture, x, y) !=
                        pixelAt(*full, x + int(c.expected.minX()), y + int(c.expected.minY()));
            EXPECT_EQ(differing, 0);
        }
    }
    // A target buffer must have the area's size.
    part->setReadBackArea({10, 40, 50, 60});
    auto wrongSize =
        platform::image::PixelBuffer::create(kWidth, kHeight, platform::image::PixelFormat::rgba32);
    ASSERT_TRUE(wrongSize);
    EXPECT_FALSE(part->render(stage.scene, stage.camera, 0, Color::white(), *wrongSize).ok());
}

TEST(OffscreenRenderer, AnimationsAreDrawnAtTheGivenTime) {
    auto renderer = makeRenderer();
    ASSERT_TRUE(renderer);
    CubeStage stage;
    auto slide = std::make_shared<scene::KeyframeAnimation>(
        "position", std::vector<float>{0, 1}, std::vector<Vec3>{{0, 0.5f, 0}, {-1.2f, 0.5f, 0}},
        1.0);
    slide->timing.fillMode = scene::FillMode::forwards;
    slide->timing.removedOnCompletion = false;
    stage.cube->addAnimation(slide, "slide");
    const glm::ivec2 start = stage.pixelOf({0, 0.5f, 0.5f});
    auto first = renderer->render(stage.scene, stage.camera, 10.0, Color::white());
    auto later = renderer->render(stage.scene, stage.camera, 11.0, Color::white());
    ASSERT_TRUE(first.ok() && later.ok());
    EXPECT_GT(pixelAt(*first, start.x, start.y).red - pixelAt(*first, start.x, start.y).green,
              0.1f);
    EXPECT_EQ(pixelAt(*later, start.x, start.y), Color::white()) << "the cube has moved away";
    // The model value is untouched.
    EXPECT_EQ(stage.cube->position(), Vec3(0, 0.5f, 0));
}

TEST(OffscreenRenderer, CpuAndShaderSkinningDrawTheSameAvatar) {
    korvane::test::TempHome home;
    const auto file = home.root() / "avatar.gltf";
    korvane::test::writeFixture(file,
                                korvane::test::gltfAvatar(korvane::test::fixtureHumanoid(), {}));
    auto model = scene::ImportedModel::import(file, {true, true});
    ASSERT_TRUE(model.ok());
    const auto& avatar = *model->modelScene();
    auto arm = avatar.rootNode()->childNode("Armature_mixamorig_LeftArm");
    arm->setOrientation(
        glm::angleAxis(0.8f, Vec3(0, 0, 1)));  // a posed skeleton, not the bind pose
    auto camera = scene::Node::make("camera");
    camera->setCamera(std::make_shared<scene::Camera>());
    camera->setPosition({0, 1, 3});
    avatar.rootNode()->addChildNode(camera);
    auto light = scene::Node::make("light");
    light->setLight(std::make_shared<scene::Light>());
    light->setPosition({1, 2, 3});
    avatar.rootNode()->addChildNode(light);

    platform::image::Image images[2];
    int index = 0;
    for (auto mode : {scene::SkinningMode::cpu, scene::SkinningMode::shader}) {
        auto renderer = makeRenderer(mode);
        ASSERT_TRUE(renderer);
        auto frame = renderer->render(avatar, camera, 0, Color::black());
        ASSERT_TRUE(frame.ok()) << frame.error().message;
        images[index++] = std::move(frame).value();
    }
    int differing = 0, covered = 0;
    const auto& cpu = images[0].pixels();
    const auto& shader = images[1].pixels();
    for (size_t i = 0; i < cpu.size(); i += 4) {
        if (cpu[i] > 0) ++covered;
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(cpu[i + c]) - int(shader[i + c])) > 8) {
                ++differing;
                break;
            }
        }
    }
    EXPECT_GT(covered, kWidth * kHeight / 20) << "the avatar should cover part of the frame";
    EXPECT_LE(differing, kWidth * kHeight / 200);
}

TEST(OffscreenRenderer, RefusesAPointOfViewWithoutCameraAndOtherThreads) {
    auto renderer = makeRenderer();
    ASSERT_TRUE(renderer);
    CubeStage stage;
    auto noCamera = renderer->render(stage.scene, stage.cube, 0);
    ASSERT_FALSE(noCamera.ok());
    EXPECT_EQ(noCamera.error().message, "the point of view has no camera");

    std::string otherThread;
    std::thread([&] {
        auto frame = renderer->render(stage.scene, stage.camera, 0);
        otherThread = frame.ok() ? "rendered" : frame.error().message;
    }).join();
    EXPECT_EQ(otherThread, "a renderer can only be used on the thread that made it");
    EXPECT_TRUE(renderer->render(stage.scene, stage.camera, 0).ok());
}

// A program that stays open keeps glibc's own heap: making a renderer changes none of its
// settings. After the free heap went back to the system (a production's end), a
// picture-sized block freed is taken from the heap again the next time, rather than mapped
// afresh for every picture and handed out again page by page.
TEST(OffscreenRenderer, MakingARendererLeavesTheProgramsHeapAsItWas) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator, not glibc's, holds this program's heap";
#endif
    auto renderer = makeRenderer();
    ASSERT_TRUE(renderer);
    scene::releaseFreedRenderingMemory();
    constexpr size_t kPicture = size_t(720) * 1280 * 4;
    auto onePicture = [] {
        auto* picture = static_cast<char*>(std::malloc(kPicture));
        ASSERT_TRUE(picture);
        for (size_t at = 0; at < kPicture; at += 4096) static_cast<volatile char*>(picture)[at] = 1;
        std::free(picture);
    };
    auto pageFaults = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    for (int i = 0; i < 3; ++i) onePicture();  // glibc's mmap threshold follows the size
    const long before = pageFaults();
    for (int i = 0; i < 5; ++i) onePicture();
    EXPECT_LT(pageFaults() - before, 100);  // a fresh mapping each time: 900 pages each
}

namespace {

// Holds the frame that first evaluates the node's animation under way: its start waits
// there until let go.
struct FrameHold : scene::AnimationDelegate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;

    void animationDidStart(const scene::KeyframeAnimation&) override {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }
    void animationDidStop(const scene::KeyframeAnimation&, bool) override {}

    void waitUntilEntered() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

}  // namespace

// The driver draws every renderer's frames on one set of threads, first come first served:
// a background renderer (a production started ahead) hands its frame over only once the
// foreground frame under way (a live view's) has ended, and then draws it whole.
TEST(OffscreenRenderer, ABackgroundFrameWaitsForTheForegroundFrameUnderWay) {
    CubeStage watched;
    auto hold = std::make_shared<FrameHold>();
    auto spin = std::make_shared<scene::KeyframeAnimation>(
        "position", std::vector<float>{0, 1}, std::vector<Vec3>{{0, 0.5f, 0}, {0, 0.5f, 0}}, 1.0);
    spin->delegate = hold;
    watched.cube->addAnimation(spin, "hold");

    std::optional<bool> foregroundDrawn;
    std::thread foreground([&] {
        auto renderer = scene::OffscreenRenderer::create(
            {kWidth, kHeight, scene::defaultSkinningMode(), scene::RenderPriority::foreground});
        ASSERT_TRUE(renderer.ok());
        foregroundDrawn = (*renderer)->render(watched.scene, watched.camera, 0).ok();
    });
    hold->waitUntilEntered();  // the live view's frame is under way

    CubeStage ahead;
    std::atomic<bool> backgroundDrawn = false;
    std::thread background([&] {
        auto renderer = scene::OffscreenRenderer::create(
            {kWidth, kHeight, scene::defaultSkinningMode(), scene::RenderPriority::background});
        ASSERT_TRUE(renderer.ok());
        auto frame = (*renderer)->render(ahead.scene, ahead.camera, 0, Color::white());
        ASSERT_TRUE(frame.ok());
        EXPECT_GT(pixelAt(*frame, kWidth / 2, kHeight / 2).red, 0.5f);  // the cube, drawn whole
        backgroundDrawn = true;
    });
    while (scene::OffscreenRenderer::backgroundFramesWaiting() == 0 && !backgroundDrawn)
        std::this_thread::yield();
    EXPECT_FALSE(backgroundDrawn);  // it waits for the foreground frame

    hold->release();
    foreground.join();
    background.join();
    EXPECT_EQ(foregroundDrawn, true);
    EXPECT_TRUE(backgroundDrawn);
    EXPECT_EQ(scene::OffscreenRenderer::backgroundFramesWaiting(), 0);
}

// By default a renderer draws at the priority of the thread that made it: in the background
// on a thread lowered below the program's own priority (a production started ahead runs on
// such threads), in the foreground on any other, whatever priority the program was started at
// (`nice make test` starts it at 10). Each case is a process of its own whose main thread
// lowers itself first, as `nice -n` would have started it (a priority above the one this test
// started at cannot be had back, so those cases are left out).
TEST(OffscreenRenderer, ARendererMadeOnALoweredThreadDrawsInTheBackground) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto made = [](bool lowered) {
        std::optional<scene::RenderPriority> priority;
        std::thread([&] {
            if (lowered && !dispatch::lowerCurrentThread(dispatch::ThreadPriority::background))
                return;
            auto renderer = scene::OffscreenRenderer::create({kWidth, kHeight});
            if (renderer.ok()) priority = (*renderer)->priority();
        }).join();
        return priority;
    };
    for (const int program : {0, 5, 10}) {
        SCOPED_TRACE("started at nice " + std::to_string(program));
        if (program < dispatch::currentThreadNice()) continue;
        EXPECT_EXIT(
            {
                const bool started =
                    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), program) == 0;
                const bool right = started && made(false) == scene::RenderPriority::foreground &&
                                   made(true) == scene::RenderPriority::background;
                std::_Exit(right ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
