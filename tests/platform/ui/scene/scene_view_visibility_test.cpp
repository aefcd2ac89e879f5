// ctest-label: video
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/dispatch/main_loop.h"
#include "platform/scene/geometry.h"
#include "platform/scene/material.h"
#include "platform/ui/scene/scene_view.h"
#include "platform/ui/view/window.h"
#include "tests/support/scene_view_frames.h"

using namespace platform;
using namespace platform::ui;
using namespace std::chrono_literals;
namespace scene = platform::scene;

namespace {

// A camera looking at a red square.
struct Stage {
    scene::ScenePtr scene = std::make_shared<scene::Scene>();
    scene::NodePtr camera = scene::Node::make("camera");

    Stage() {
        camera->setCamera(std::make_shared<scene::Camera>());
        camera->setPosition({0, 0, 4});
        scene::Geometry::Sources sources;
        sources.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        sources.normals.assign(4, {0, 0, 1});
        auto square = std::make_shared<scene::Geometry>(
            std::move(sources), std::vector{scene::GeometryElement{{0, 1, 2, 0, 2, 3}}});
        auto material = std::make_shared<scene::Material>();
        material->diffuse.setColor({1, 0, 0, 1});
        square->materials = {material};
        auto node = scene::Node::make("square");
        node->setGeometry(square);
        scene->rootNode()->addChildNode(camera);
        scene->rootNode()->addChildNode(node);
    }
};

// Whether `count` more frames arrive; waited for while the render threads draw.
bool framesArrive(SceneView& view, uint64_t count) {
    // Fixing the target before waiting means frames already delivered do not count: with 5
    // delivered and count 2, the wait ends once the total reaches 7.
    const uint64_t target = view.deliveredFrameCount() + count;
    return korvane::test::pumpMainWhileDrawing(
        [&] { return view.deliveredFrameCount() >= target; });
}

// Frames delivered while the main loop runs for `span` (the render thread runs at 60 a second).
uint64_t framesDuring(SceneView& view, std::chrono::milliseconds span) {
    const uint64_t before = view.deliveredFrameCount();
    const auto end = std::chrono::steady_clock::now() + span;
    // The main loop is pumped until the deadline passes, so any frame the render thread hands over
    // in that span is delivered and counted; at 60 frames a second, 150 ms would bring about 9.
    dispatch::main().runUntil([&] { return std::chrono::steady_clock::now() >= end; }, span * 2);
    return view.deliveredFrameCount() - before;
}

}  // namespace

// The preview's scene hidden behind the dance's movie costs nothing: whichever way it is
// hidden, its thread stops drawing, and it draws again once it is shown.
TEST(SceneViewVisibility, RendersOnlyWhileNeitherItNorAnAncestorIsHidden) {
    // Each case pairs a way of hiding the view with the matching way of showing it again.
    struct Case {
        const char* name;
        std::function<void(View& container, const std::shared_ptr<SceneView>& view)> hide;
        std::function<void(View& container, const std::shared_ptr<SceneView>& view)> show;
    };
    const Case cases[] = {
        {"the view hidden", [](View&, const auto& view) { view->setHidden(true); },
         [](View&, const auto& view) { view->setHidden(false); }},
        {"its container hidden", [](View& container, const auto&) { container.setHidden(true); },
         [](View& container, const auto&) { container.setHidden(false); }},
        {"moved into a hidden container",
         [](View& container, const auto& view) {
             // The view is moved under a hidden view inside the container; adding it back to the
             // container in `show` takes it out from under that hidden view.
             auto hidden = std::make_shared<View>(Rect{0, 0, 100, 100});
             hidden->setHidden(true);
             container.addSubview(hidden);
             hidden->addSubview(view);
         },
         [](View& container, const auto& view) { container.addSubview(view); }},
    };
    // Each case builds a fresh window, container, view and scene, so no case inherits another's
    // render thread or frame count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<Window>(Size{200, 200});
        auto container = std::make_shared<View>(Rect{0, 0, 100, 100});
        window->addSubview(container);
        SceneViewOptions options;
        // A known rate gives the zero-frame check below its meaning: a view still drawing would
        // deliver several frames in the 150 ms window.
        options.framesPerSecond = 60;
        auto view = std::make_shared<SceneView>(Rect{0, 0, 40, 40}, options);
        container->addSubview(view);
        Stage stage;
        view->setScene(stage.scene, stage.camera);
        // Two delivered frames show that the render thread is running before it is hidden.
        ASSERT_TRUE(framesArrive(*view, 2));
        EXPECT_TRUE(view->isRendering());

        c.hide(*container, view);
        EXPECT_TRUE(view->isHiddenOrHasHiddenAncestor());
        // Rendering reports stopped as soon as the view is hidden, before the frames already under
        // way arrive.
        EXPECT_FALSE(view->isRendering());
        // The frames under way when it was hidden come in; none after them.
        ASSERT_TRUE(korvane::test::takeFramesUnderWay(*view));
        EXPECT_EQ(framesDuring(*view, 150ms), 0u);

        c.show(*container, view);
        EXPECT_FALSE(view->isHiddenOrHasHiddenAncestor());
        EXPECT_TRUE(view->isRendering());
        // Rendering resumes on its own once the view is shown; no new `setScene` is needed.
        EXPECT_TRUE(framesArrive(*view, 2));
    }
}
