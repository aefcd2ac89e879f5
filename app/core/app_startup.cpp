#include "app/core/app_startup.h"

#include "app/core/scene_delegate.h"
#include "platform/dispatch/main_loop.h"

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

}  // namespace korvane
