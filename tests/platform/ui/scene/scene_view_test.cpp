// ctest-label: ui
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/image/image.h"
#include "platform/scene/animation.h"
#include "platform/scene/geometry.h"
#include "platform/scene/light.h"
#include "platform/scene/material.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/host/window_host.h"
#include "platform/ui/scene/scene_view.h"
#include "platform/ui/view/window.h"
#include "tests/support/progress_wait.h"
#include "tests/support/real_window.h"
#include "tests/support/scene_view_frames.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_home.h"

using namespace platform;
using namespace platform::ui;
using namespace std::chrono_literals;
namespace scene = platform::scene;

namespace {

// A square facing the camera, filling the middle of the frame, on nothing.
scene::GeometryPtr makeSquare(Color colour) {
    scene::Geometry::Sources sources;
    sources.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    sources.normals.assign(4, {0, 0, 1});
    scene::GeometryElement element{{0, 1, 2, 0, 2, 3}};
    auto square = std::make_shared<scene::Geometry>(std::move(sources), std::vector{element});
    auto material = std::make_shared<scene::Material>();
    material->diffuse.setColor(colour);
    material->lightingModel = scene::LightingModel::constant;
    square->materials = {material};
    return square;
}

struct Stage {
    scene::ScenePtr scene = std::make_shared<scene::Scene>();
    scene::NodePtr camera = scene::Node::make("camera");
    scene::NodePtr square = scene::Node::make("square");

    Stage() {
        camera->setCamera(std::make_shared<scene::Camera>());
        camera->setPosition({0, 0, 4});
        square->setGeometry(makeSquare({1, 0, 0, 1}));
        scene->rootNode()->addChildNode(camera);
        scene->rootNode()->addChildNode(square);
    }
};

std::array<uint8_t, 4> pixel(const platform::image::Image& picture, int x, int y) {
    const uint8_t* p = &picture.pixels()[(size_t(y) * picture.width() + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Pumps the main loop until `done`, for as long as the render threads draw.
bool waitUntil(const std::function<bool()>& done) {
    return korvane::test::pumpMainWhileDrawing(done);
}

TEST(SceneView, RendersAtItsPixelSizeOnItsOwnThreadWithoutHoldingUpTheMainLoop) {
    auto window = std::make_shared<Window>(Size{200, 200});
    auto view = std::make_shared<SceneView>(Rect{0, 0, 60, 40});
    window->addSubview(view);
    Stage stage;

    // The render thread is held inside a change until the test lets it go; the main loop
    // goes on meanwhile, and queuing more changes does not wait either.
    std::promise<void> gate;
    auto released = gate.get_future().share();
    std::atomic<bool> renderThreadHeld{false};
    view->setScene(stage.scene, stage.camera);
    view->perform([&, released](scene::Scene&) {
        renderThreadHeld = true;
        released.wait();
    });
    ASSERT_TRUE(waitUntil([&] { return renderThreadHeld.load(); }));
    // The view plays from the start, so it may have drawn frames before the change came (this
    // thread can be held up between setScene and perform); they were handed to the main loop
    // before the change began. None comes while the render thread is held.
    dispatch::main().drain();
    const uint64_t deliveredBefore = view->deliveredFrameCount();
    int mainLoopTurns = 0;
    for (int i = 0; i < 3; ++i) dispatch::main().async([&] { ++mainLoopTurns; });
    EXPECT_TRUE(waitUntil([&] { return mainLoopTurns == 3; }));
    std::thread::id changeThread;
    view->perform([&](scene::Scene&) { changeThread = std::this_thread::get_id(); });
    view->setPlaying(true);
    EXPECT_EQ(view->deliveredFrameCount(), deliveredBefore);
    gate.set_value();

    int observed = 0;
    view->setFrameObserver([&] { ++observed; });
    ASSERT_TRUE(waitUntil([&] { return view->deliveredFrameCount() >= deliveredBefore + 3; }));
    EXPECT_EQ(observed, int(view->deliveredFrameCount() - deliveredBefore));
    EXPECT_NE(changeThread, std::thread::id());
    EXPECT_NE(changeThread, std::this_thread::get_id());
    EXPECT_EQ(view->lastFramePixelSize(), (Size{120, 80}));

    // The scene shows over a transparent background.
    auto picture = HeadlessSurface::renderView(*view, 2);
    EXPECT_EQ(pixel(picture, 60, 40)[0], 255);
    EXPECT_EQ(pixel(picture, 60, 40)[3], 255);
    EXPECT_EQ(pixel(picture, 2, 2)[3], 0);

    // A change through perform shows in the frames begun after it: those under way when it
    // came (up to two) do not show it.
    view->perform([square = stage.square](scene::Scene&) { square->setHidden(true); });
    ASSERT_TRUE(korvane::test::takeFramesUnderWay(*view));
    const uint64_t before = view->deliveredFrameCount();
    ASSERT_TRUE(waitUntil([&] { return view->deliveredFrameCount() > before; }));
    EXPECT_EQ(pixel(HeadlessSurface::renderView(*view, 2), 60, 40)[3], 0);
}

TEST(SceneView, DeliversTheScenesAnimationEventsOnTheMainLoopOncePerPass) {
    std::atomic<double> sceneTime{0};
    SceneViewOptions options;
    options.sceneTime = [&] { return sceneTime.load(); };
    auto view = std::make_shared<SceneView>(Rect{0, 0, 20, 20}, options);
    Stage stage;
    auto slide = std::make_shared<scene::KeyframeAnimation>(
        "position", std::vector<float>{0, 1}, std::vector<scene::Vec3>{{0, 0, 0}, {1, 0, 0}}, 1.0);
    slide->timing.repeatCount = std::numeric_limits<float>::infinity();
    slide->timing.usesSceneTimeBase = true;
    std::vector<std::string> heard;
    bool allOnMain = true;
    auto record = [&](std::string name) {
        return [&, name] {
            heard.push_back(name);
            allOnMain = allOnMain && std::this_thread::get_id() == dispatch::main().threadId();
        };
    };
    slide->animationEvents = {{0.0f, record("start")}, {0.5f, record("middle")}};
    stage.square->addAnimation(slide, "slide");
    view->setScene(stage.scene, stage.camera);

    // A frame drawn at `time`: the frames under way (begun at the time before) are taken
    // first.
    auto framesAfter = [&](double time) {
        sceneTime = time;
        if (!korvane::test::takeFramesUnderWay(*view)) return false;
        const uint64_t before = view->deliveredFrameCount();
        return waitUntil([&] { return view->deliveredFrameCount() > before; });
    };
    ASSERT_TRUE(framesAfter(0.0));
    EXPECT_EQ(heard, std::vector<std::string>{"start"});
    ASSERT_TRUE(framesAfter(0.6));
    EXPECT_EQ(heard, (std::vector<std::string>{"start", "middle"}));
    ASSERT_TRUE(framesAfter(1.1));  // the second pass begins
    EXPECT_EQ(heard, (std::vector<std::string>{"start", "middle", "start"}));
    ASSERT_TRUE(framesAfter(1.2));
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_TRUE(allOnMain);
}

// In a superview that clips (the preview's rounded card), only the part that shows is drawn;
// the window looks as it does when the whole frame is drawn and the rest is merely covered.
TEST(SceneView, InAClippingSuperviewDrawsOnlyWhatShowsAndLooksTheSame) {
    auto windowPicture = [](bool clips) {
        HeadlessSurface surface({.size = {200, 200}, .safeAreaInsets = {}});
        auto card = std::make_shared<View>(Rect{50, 50, 60, 40});
        card->setClipsToBounds(clips);
        SceneViewOptions options;
        options.sceneTime = [] { return 0.0; };
        auto view = std::make_shared<SceneView>(Rect{0, -20, 60, 80}, options);
        card->addSubview(view);
        surface.window().addSubview(card);
        // What lies outside the card, covered where the card does not clip.
        for (Rect cover : {Rect{50, 30, 60, 20}, Rect{50, 90, 60, 20}}) {
            auto veil = std::make_shared<View>(cover);
            veil->setBackgroundColor(Color::black());
            surface.window().addSubview(veil);
        }
        Stage stage;
        view->setScene(stage.scene, stage.camera);
        EXPECT_TRUE(waitUntil([&] { return view->deliveredFrameCount() >= 2; }));
        EXPECT_EQ(view->lastFramePixelSize(), (Size{120, 160}));
        return surface.render();
    };
    const auto drawnInPart = windowPicture(true);
    const auto drawnWhole = windowPicture(false);
    ASSERT_EQ(drawnInPart.pixels().size(), drawnWhole.pixels().size());
    int differing = 0;
    for (size_t i = 0; i < drawnInPart.pixels().size(); ++i)
        differing += std::abs(int(drawnInPart.pixels()[i]) - int(drawnWhole.pixels()[i])) > 2;
    EXPECT_EQ(differing, 0);
    // The square's edges lie inside the card: a misplaced part would show.
    EXPECT_EQ(pixel(drawnInPart, 160, 140)[0], 255);  // the card's middle
    EXPECT_EQ(pixel(drawnInPart, 104, 140)[0], 0);    // left of the square
}

// In a real window a new picture redraws only the part of the window it covers, over the last
// frame; the window looks as it does when drawn whole.
TEST(SceneView, ARealWindowRedrawsOnlyThePictureAndLooksAsWhenDrawnWhole) {
    ASSERT_EQ(korvane::test::windowToolsProblem(), "");
    korvane::test::DisplayForThisProcess screen;
    ASSERT_TRUE(screen.ok()) << screen.error();
    auto host = WindowHost::open({.title = "Korvane scene view test",
                                  .size = {200, 200},
                                  .scale = 2,
                                  .safeAreaInsets = {},
                                  .resizable = false});
    ASSERT_TRUE(host.ok()) << host.error().message;
    Window& window = (*host)->window();
    window.setBackgroundColor(Color{0.2f, 0.3f, 0.4f, 1});
    auto card = std::make_shared<View>(Rect{50, 50, 60, 40});
    card->setClipsToBounds(true);
    card->setCornerRadius(8);
    card->setBackgroundColor(Color{0.9f, 0.9f, 0.2f, 1});
    SceneViewOptions options;
    auto sceneTime = std::make_shared<std::atomic<double>>(0);
    options.sceneTime = [sceneTime] { return sceneTime->fetch_add(0.1); };
    auto view = std::make_shared<SceneView>(Rect{0, -20, 60, 80}, options);
    card->addSubview(view);
    window.addSubview(card);
    // Half over the card, half beside it: drawn over the picture.
    auto veil = std::make_shared<View>(Rect{90, 60, 40, 20});
    veil->setBackgroundColor(Color{1, 1, 1, 0.5f});
    window.addSubview(veil);

    Stage stage;
    auto slide = std::make_shared<scene::KeyframeAnimation>(
        "position", std::vector<float>{0, 1}, std::vector<scene::Vec3>{{-1, 0, 0}, {1, 0, 0}}, 1.0);
    slide->timing.repeatCount = std::numeric_limits<float>::infinity();
    slide->timing.usesSceneTimeBase = true;
    stage.square->addAnimation(slide, "slide");
    view->setScene(stage.scene, stage.camera);

    int partialRedraws = 0;
    auto pump = [&] {
        dispatch::main().drain();
        if (window.needsDisplay() && window.dirtyRect()) {
            ++partialRedraws;
            // No more than the card's part of the window.
            const Rect& dirty = *window.dirtyRect();
            EXPECT_TRUE(dirty.minX() >= 50 - 1e-6 && dirty.minY() >= 50 - 1e-6 &&
                        dirty.maxX() <= 110 + 1e-6 && dirty.maxY() <= 90 + 1e-6)
                << dirty.minX() << ", " << dirty.minY() << " to " << dirty.maxX() << ", "
                << dirty.maxY();
        }
        (*host)->pumpOnce();
    };
    ASSERT_TRUE(korvane::test::waitWhileAdvancing(
        [&] {
            pump();
            return view->deliveredFrameCount() >= 6;
        },
        [] { return korvane::test::otherThreadsWork(); }));
    view->setPlaying(false);
    // The frames under way when it stopped, then a few turns for the window to draw them.
    ASSERT_TRUE(korvane::test::takeFramesUnderWay(*view));
    for (int i = 0; i < 20; ++i) {
        pump();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GT(partialRedraws, 0);

    const auto redrawnInParts = (*host)->readBack();
    window.setNeedsDisplayOfWindow();
    (*host)->pumpOnce();
    const auto drawnWhole = (*host)->readBack();
    ASSERT_EQ(redrawnInParts.pixels().size(), drawnWhole.pixels().size());
    int differing = 0;
    for (size_t i = 0; i < drawnWhole.pixels().size(); ++i)
        differing += redrawnInParts.pixels()[i] != drawnWhole.pixels()[i];
    EXPECT_EQ(differing, 0);
}

}  // namespace

namespace {

// A program's end stops the render thread of every view, whoever still holds it: one drawing,
// one hidden (its thread waiting), each with its last frame kept; a view made afterwards starts
// no thread. What does not hold is written to standard error; the exit status is 0 when all
// holds. Ends the process: the end holds for the rest of it.
[[noreturn]] void endAllRenderingAndExit() {
    std::vector<std::string> failures;
    auto check = [&](bool holds, const char* what) {
        if (!holds) failures.push_back(what);
    };
    auto window = std::make_shared<Window>(Size{200, 200});
    Stage stages[3];  // a scene for each view: two threads must not draw one scene
    auto drawing = std::make_shared<SceneView>(Rect{0, 0, 60, 40});
    auto hidden = std::make_shared<SceneView>(Rect{0, 0, 60, 40});
    window->addSubview(drawing);
    window->addSubview(hidden);
    korvane::test::RenderThreadWatch drawingThread, hiddenThread;
    drawing->setScene(stages[0].scene, stages[0].camera);
    hidden->setScene(stages[1].scene, stages[1].camera);
    drawingThread.watch(*drawing);
    hiddenThread.watch(*hidden);
    check(waitUntil([&] {
              return drawing->deliveredFrameCount() >= 2 && hidden->deliveredFrameCount() >= 1;
          }),
          "the views drew no frames");
    hidden->setHidden(true);
    check(korvane::test::takeFramesUnderWay(*hidden), "the hidden view's thread is stuck");
    check(drawingThread.marked() && hiddenThread.marked(), "the threads were not marked");
    check(!drawingThread.ended() && !hiddenThread.ended(), "a thread ended by itself");

    SceneView::stopAllRendering();
    check(drawingThread.ended(), "the drawing view's thread still runs");
    check(hiddenThread.ended(), "the hidden view's thread still runs");
    check(!drawing->isRendering(), "the drawing view says it renders");
    dispatch::main().drain();  // frames handed over before the end are still taken
    check(drawing->lastFramePixelSize() == (Size{120, 80}), "the last frame went");
    auto later = std::make_shared<SceneView>(Rect{0, 0, 60, 40});
    window->addSubview(later);
    later->setScene(stages[2].scene, stages[2].camera);
    check(!later->isRendering(), "a view made afterwards renders");
    window.reset();  // the views go now, their threads ended already
    drawing.reset();
    hidden.reset();
    later.reset();
    for (const auto& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
    std::exit(failures.empty() ? 0 : 1);
}

}  // namespace

// Run in a child process of its own: the end holds for the rest of the process.
TEST(SceneViewDeathTest, AtTheProgramsEndEveryRenderThreadEndsAndNoneStartsAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endAllRenderingAndExit(), ::testing::ExitedWithCode(0), "");
}
