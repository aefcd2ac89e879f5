/*
 * Runs the app headless, or in a desktop window on top of the same headless host. HeadlessApp
 * carries the app and scene delegates, while the window host drives the visible screen.
 * runWindowApp opens the window, installs the drop handler and the root-screen factory, starts the
 * headless app and runs the window loop. It then winds down in phone order: resign active,
 * background, disconnect the scene. Two file-level pointers let runningRootScreen and quitApp
 * reach the host and scene, but only while the window loop runs.
 */
#include "app/core/app_startup.h"

#include <cstdlib>
#include <iostream>

#include "app/core/launch_screen.h"
#include "app/core/logger.h"
#include "app/core/scene_delegate.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/host/window_host.h"
#include "platform/ui/screens/view_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "platform/ui/view/window.h"

namespace korvane {

HeadlessApp HeadlessApp::start() {
    HeadlessApp app;
    app.appDelegate_ = std::make_shared<AppDelegate>();
    app.host_ = std::make_unique<platform::system::HeadlessHost>(
        app.appDelegate_, [](const platform::system::SceneConfiguration&) {
            return std::make_shared<SceneDelegate>();
        });
    app.host_->launch();
    return app;
}

void HeadlessApp::settle(std::chrono::milliseconds timeout) {
    auto& loop = platform::dispatch::main();
    // Stops once no scene replies are pending and a drain of the loop finds nothing to run, or
    // when the timeout passes.
    loop.runUntil(
        [&] { return SceneUniversal::shared().pendingReplies() == 0 && loop.drain() == 0; },
        timeout);
}

void HeadlessApp::close() {
    host_->enterBackground();
    settle();
}

namespace {

// Set only for the duration of host->run(); null at all other times.
platform::ui::WindowHost* gRunningWindowHost = nullptr;
platform::ui::WindowScene* gRunningWindowScene = nullptr;

double windowScaleSetting(double fallback) {
    const char* text = std::getenv("KORVANE_WINDOW_SCALE");
    if (!text || !*text) return fallback;
    char* end = nullptr;
    double scale = std::strtod(text, &end);
    // The whole text must parse and lie within 1 to 4. "2" gives 2, while "2x", "0.5" or "5" give
    // the fallback.
    return (end && *end == '\0' && scale >= 1 && scale <= 4) ? scale : fallback;
}

}  // namespace

int runWindowApp(WindowAppOptions options) {
    platform::ui::WindowHostOptions hostOptions;
    hostOptions.scale = windowScaleSetting(options.scale);
    hostOptions.resizable = false;
    auto opened = platform::ui::WindowHost::open(hostOptions);
    if (!opened) {
        std::cerr << "korvane: " << opened.error().message << std::endl;
        return 1;
    }
    auto host = std::move(*opened);
    host->setFileDropHandler(
        [](const std::filesystem::path& file) { (void)handleDroppedFile(file); });
    auto window = std::static_pointer_cast<platform::ui::Window>(host->window().shared_from_this());
    platform::ui::WindowScene scene(window);
    // The factory holds the stack-local scene by reference, so it is reset to empty during
    // wind-down before scene goes out of scope.
    SceneDelegate::setRootScreenFactory([&scene] {
        scene.setRootViewController(
            platform::ui::ViewController::create<InitialVC>(InitialVC::Services::fromRegistry()));
    });

    auto app = HeadlessApp::start();
    gRunningWindowHost = host.get();
    gRunningWindowScene = &scene;
    host->run();
    // Cleared as soon as run returns, so later calls to quitApp or runningRootScreen find no host
    // and no scene.
    gRunningWindowHost = nullptr;
    gRunningWindowScene = nullptr;

    // The window is gone: the app leaves the screen the way a phone would end it.
    app.host().resignActive();
    app.close();
    app.host().disconnectScene();
    SceneDelegate::setRootScreenFactory({});
    app.settle();
    finishBackgroundWork();
    appLogger().flush();
    return 0;
}

std::shared_ptr<platform::ui::ViewController> runningRootScreen() {
    return gRunningWindowScene ? gRunningWindowScene->rootViewController() : nullptr;
}

void quitApp() {
    if (gRunningWindowHost) gRunningWindowHost->stop();
}

}  // namespace korvane
