#pragma once
// WindowHost: shows a Window in a real desktop window (SDL2 on X11 or Wayland) at a phone's
// size, 390 × 844 points by default, drawn at the window's scale. The mouse's left button is
// one finger (down, drag, up); the wheel scrolls as a two-phase drag; a file dropped on the
// window goes to the file-drop handler, when one is set. The host drives the
// display tick from the main loop (dispatch::main()) at about 60 Hz and redraws only when
// something changed; when only part of the window changed and nothing is animating (a live
// scene's new picture), it draws and sends to the display that part alone.
//
// Only a real display serves (X11 or Wayland, never SDL's offscreen or dummy drivers). Without
// one (no DISPLAY or WAYLAND_DISPLAY) or when the one named cannot be opened, open() fails
// at once with a message that says so ("Cannot open the display :9: <reason>"); nothing
// waits.
//
//   auto host = WindowHost::open({.title = "Korvane"});
//   if (!host) { std::cerr << host.error().message() << "\n"; return 1; }
//   (*host)->window().addSubview(root);
//   (*host)->run();            // until the window closes or stop()
//
// Main thread only (SDL's video functions must be called there).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/geometry.h"
#include "platform/base/result.h"
#include "platform/ui/view/window.h"

namespace platform::image {
class Image;
}

namespace platform::ui {

struct WindowHostOptions {
    std::string title = "Korvane";
    Size size{390, 844};
    double scale = 2;
    EdgeInsets safeAreaInsets{47, 0, 34, 0};
    bool resizable = true;
    Color clearColor = Color::black();
};

class WindowHost {
    struct Key {
        explicit Key() = default;
    };

  public:
    struct Impl;
    WindowHost(Key, std::unique_ptr<Impl> impl);
    ~WindowHost();

    static Result<std::unique_ptr<WindowHost>> open(const WindowHostOptions& options = {});

    Window& window();
    // Handles input and draws until the window is closed or stop() is called, running the
    // main loop's tasks in between.
    void run();
    void stop();
    // One round: pending input, the display tick, a redraw when needed. For tests that drive
    // the host themselves.
    void pumpOnce();
    // The last drawn frame, premultiplied RGBA, read back from the window's surface.
    platform::image::Image readBack();
    // Called on the main thread with the path of each file dropped on the window.
    void setFileDropHandler(std::function<void(const std::filesystem::path&)> handler);

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui
