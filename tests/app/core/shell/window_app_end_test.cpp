// ctest-label: shell
// The window app's end, run in this process on a virtual X display of the test's own. However
// the app ends (quitApp, as the developer menu does; SIGTERM, which the window takes as its
// closing; its display going away), a live scene view that something still holds past the end
// (a screen that a task not yet due keeps, say) has stopped drawing by the time runWindowApp
// returns: its render thread has ended, so nothing draws while the process ends. Each way runs
// in a child process of its own, which then ends as the program does (exit and its handlers).
#include <linux/close_range.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/shell/app_startup.h"
#include "platform/dispatch/main_loop.h"
#include "platform/scene/camera.h"
#include "platform/scene/node.h"
#include "platform/scene/scene.h"
#include "platform/ui/scene/scene_view.h"
#include "tests/support/real_window.h"
#include "tests/support/scene_view_frames.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/startup_home.h"

using namespace korvane;
using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;

namespace {

enum class WayOut { quitApp, terminationSignal, lostDisplay };

struct Case {
    const char* name;
    WayOut way;
    int status;  // runWindowApp's
};

// Runs the window app with a scene view held here, ends it the case's way once the view draws
// and the app's screens are up, and checks what holds when runWindowApp has returned. What
// does not hold is written to standard error; 0 when all holds, else 1.
int runTheAppAndEndIt(const Case& c) {
    std::vector<std::string> failures;
    auto check = [&](bool holds, const std::string& what) {
        if (!holds) failures.push_back(what);
    };
    // The X server started here must not keep the parent's pipe open should this process die
    // (the parent would wait for its end for ever).
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    test::StartupHome home;
    test::ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
    test::ScopedEnvironment scale{"KORVANE_WINDOW_SCALE", "1"};
    test::VirtualDisplay display(600, 1000);
    if (!display.ok()) {
        std::fprintf(stderr, "%s\n", display.error().c_str());
        return 1;
    }
    test::ScopedEnvironment name{"DISPLAY", display.name()};
    test::ScopedEnvironment wayland{"WAYLAND_DISPLAY", std::nullopt};
    test::ScopedEnvironment driver{"SDL_VIDEODRIVER", std::nullopt};

    auto scene = std::make_shared<platform::scene::Scene>();
    auto camera = platform::scene::Node::make("camera");
    camera->setCamera(std::make_shared<platform::scene::Camera>());
    scene->rootNode()->addChildNode(camera);
    auto held = std::make_shared<platform::ui::SceneView>(platform::Rect{0, 0, 60, 40});
    held->setScene(scene, camera);
    test::RenderThreadWatch heldThread;
    heldThread.watch(*held);

    // Polled on the main loop every 10 ms; a start that never comes ends the app after about
    // two minutes, and the test says so.
    int turns = 0;
    std::function<void()> endOnceDrawing = [&] {
        const bool up = held->deliveredFrameCount() >= 2 && runningRootScreen() != nullptr;
        if (!up && ++turns < 12000) {
            dispatch::main().asyncAfter(10ms, [&] { endOnceDrawing(); });
            return;
        }
        check(up, "the app did not come up with the view drawing");
        switch (c.way) {
            case WayOut::quitApp:
                quitApp();
                break;
            case WayOut::terminationSignal:
                ::kill(::getpid(), SIGTERM);
                break;
            case WayOut::lostDisplay:
                display.kill();
                break;
        }
    };
    dispatch::main().async([&] { endOnceDrawing(); });
    const int status = runWindowApp();

    check(status == c.status, "runWindowApp returned " + std::to_string(status));
    check(heldThread.marked(), "the held view's render thread never ran");
    check(heldThread.ended(), "the held view's render thread still runs");
    check(!held->isRendering(), "the held view says it renders");
    held.reset();
    for (const auto& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
    return failures.empty() ? 0 : 1;
}

}  // namespace

TEST(WindowAppEndDeathTest, NoSceneViewDrawsAfterTheAppHasEndedWhicheverWayItEnds) {
    ASSERT_EQ(test::windowToolsProblem(), "");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {
        {"quitApp", WayOut::quitApp, 0},
        {"SIGTERM", WayOut::terminationSignal, 0},
        {"the display lost", WayOut::lostDisplay, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The child ends with the program's own exit, once the display and the home are gone.
        EXPECT_EXIT(std::exit(runTheAppAndEndIt(c)), ::testing::ExitedWithCode(0), "");
    }
}
