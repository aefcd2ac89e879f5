#include "app/core/shell/app_startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/composition/from_registry.h"
#include "app/core/logger.h"
#include "app/core/shell/launch_screen.h"
#include "app/core/shell/scene_delegate.h"
#include "app/ui/bottom_sheet_alert.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/queue.h"
#include "platform/system/application.h"
#include "platform/ui/host/window_host.h"
#include "platform/ui/scene/scene_view.h"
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
    loop.runUntil(
        [&] { return SceneUniversal::shared().pendingReplies() == 0 && loop.drain() == 0; },
        timeout);
}

void HeadlessApp::close() {
    host_->enterBackground();
    settle();
}

namespace {

platform::ui::WindowHost* gRunningWindowHost = nullptr;
platform::ui::WindowScene* gRunningWindowScene = nullptr;

std::optional<double> windowScaleSetting(std::optional<double> fallback) {
    const char* text = std::getenv("KORVANE_WINDOW_SCALE");
    if (!text || !*text) return fallback;
    char* end = nullptr;
    double scale = std::strtod(text, &end);
    return (end && *end == '\0' && scale >= 1 && scale <= 4) ? scale : fallback;
}

}  // namespace

namespace {

// Opens the window, runs the app in it and takes the app through its end (runWindowApp).
// Everything it made (the window, the screens, their players and sound devices) is gone when it
// returns. The message for standard error when the window could not open or its display was
// lost; none after a clean end.
std::optional<std::string> runWindowUntilItEnds(const WindowAppOptions& options) {
    platform::ui::WindowHostOptions hostOptions;
    hostOptions.scale = windowScaleSetting(options.scale);
    hostOptions.resizable = false;
    auto opened = platform::ui::WindowHost::open(hostOptions);
    if (!opened) return "korvane: " + opened.error().message;
    auto host = std::move(*opened);
    host->setFileDropHandler([](const std::filesystem::path& file) {
        if (auto root = runningRootScreen()) {
            (void)handleFileDroppedOnWindow(file, *root);
        } else {
            (void)handleDroppedFile(file);
        }
    });
    auto window = std::static_pointer_cast<platform::ui::Window>(host->window().shared_from_this());
    platform::ui::WindowScene scene(window);
    SceneDelegate::setRootScreenFactory([&scene] {
        scene.setRootViewController(
            platform::ui::ViewController::create<InitialVC>(fromRegistry<InitialVC::Services>()));
    });

    auto app = HeadlessApp::start();
    // A minimised window is an app in the background: the camera stops, and videos and scenes
    // start again when it comes back.
    host->setVisibilityHandler([&app](bool shown) {
        if (shown) {
            app.host().enterForeground();
            app.host().becomeActive();
        } else {
            app.host().enterBackground();
        }
    });
    gRunningWindowHost = host.get();
    gRunningWindowScene = &scene;
    host->run();
    host->setVisibilityHandler({});
    gRunningWindowHost = nullptr;
    gRunningWindowScene = nullptr;
    std::optional<std::string> message;
    if (const auto lost = host->lostDisplay()) {
        message = "korvane: " + lost->message + "; the app ends.";
        appLogger().logToFile(LogLevel::error, *message);
    }

    // The window is gone (closed, destroyed, or its display): work that must not outlive the
    // app (a production under way) stops and removes what it staged, without waiting for its
    // threads, then the app leaves the screen the way a phone would end it.
    platform::dispatch::NotificationCenter::defaultCenter().post(
        platform::system::Application::willTerminateNotification);
    app.host().resignActive();
    app.close();
    app.host().disconnectScene();
    SceneDelegate::setRootScreenFactory({});
    app.settle();
    // The screens are gone; a live scene view something still holds (a task not yet due, say)
    // stops drawing here, so that no scene is drawn while the process ends.
    platform::ui::SceneView::stopAllRendering();
    appLogger().flush();
    return message;
}

}  // namespace

int runWindowApp(WindowAppOptions options) {
    const auto message = runWindowUntilItEnds(options);
    // Said last, once the window and its screens have gone: whatever their end writes on
    // standard error (a sound device's library closing, say) comes before it.
    if (message) std::cerr << *message << std::endl;
    return message ? 1 : 0;
}

platform::Result<std::string> handleFileDroppedOnWindow(const std::filesystem::path& file,
                                                        platform::ui::ViewController& root) {
    auto imported = handleDroppedFile(file);
    if (!imported) {
        // Shown over whatever is on screen: the topmost presented screen presents it.
        platform::ui::ViewController* top = &root;
        while (auto presented = top->presentedViewController()) top = presented.get();
        Alert refusal;
        refusal.title = file.filename().string() + " was not imported";
        refusal.message = imported.error().message;
        refusal.style = Alert::Style::alert;
        refusal.first.title = "OK";
        presentAlert(refusal, *top);
    }
    return imported;
}

namespace {

// Ends the process now, without exit-time destructors; what it wrote is flushed first.
// endProcess's one way out of the process.
[[noreturn]] void leaveAtOnce(int status) {
    appLogger().flush();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace

int endProcess(int status, std::chrono::milliseconds limit) {
    // Work left winding down (a production the window's end cancelled, one a signal stopped:
    // its files are gone, its threads may still be finishing frames) is neither waited for nor
    // met by exit-time destructors.
    if (platform::system::Application::shared().workLeftToEndWithTheProcess()) leaveAtOnce(status);
    // The main loop keeps turning: a task may be waiting for it.
    auto& loop = platform::dispatch::main();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!platform::dispatch::waitUntilQueuedWorkEnds(std::chrono::milliseconds(20))) {
        loop.drain();
        if (std::chrono::steady_clock::now() >= deadline) {
            std::cerr << "korvane: background work did not end; leaving without waiting for it"
                      << std::endl;
            appLogger().logToFile(LogLevel::warning, "Background work did not end before the exit");
            leaveAtOnce(status);
        }
    }
    return status;
}

std::shared_ptr<platform::ui::ViewController> runningRootScreen() {
    return gRunningWindowScene ? gRunningWindowScene->rootViewController() : nullptr;
}

void quitApp() {
    if (gRunningWindowHost) gRunningWindowHost->stop();
}

}  // namespace korvane
