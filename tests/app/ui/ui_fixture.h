#pragma once
// A headless window with a root screen, on a virtual clock, and touches sent through it.

#include <memory>

#include "platform/ui/host/headless_surface.h"
#include "platform/ui/screens/view_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "platform/ui/view/window.h"

namespace korvane::test {

struct UiFixture {
    platform::ui::HeadlessSurface surface;
    platform::ui::WindowScene scene{surface.sharedWindow()};
    std::shared_ptr<platform::ui::ViewController> root =
        platform::ui::ViewController::create<platform::ui::ViewController>();

    UiFixture() {
        scene.setRootViewController(root);
        surface.tick();
    }

    platform::ui::Window& window() { return surface.window(); }
    // Steps the clock in small ticks, as a display would.
    void run(double seconds, double step = 1.0 / 60) {
        for (double t = 0; t < seconds - 1e-9; t += step) surface.advance(step);
        surface.tick();
    }
    void touch(long id, platform::ui::TouchPhase phase, platform::Point at) {
        window().sendTouch(id, phase, at);
    }
    // A tap in the middle of `view`.
    void tap(platform::ui::View& view) {
        window().layoutIfNeeded();
        platform::Point at = view.convertPointTo(view.bounds().center(), nullptr);
        touch(1, platform::ui::TouchPhase::began, at);
        surface.advance(0.05);
        touch(1, platform::ui::TouchPhase::ended, at);
        surface.tick();
    }
};

}  // namespace korvane::test
