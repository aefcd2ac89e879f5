#pragma once
// WindowHost: shows a Window in a real desktop window (SDL2 on X11 or Wayland) at a phone's
// size, 390 × 844 points by default, drawn at the window's scale. The mouse's left button is
// one finger (down, drag, up); the wheel scrolls as a two-phase drag; a file dropped on the
// window goes to the file-drop handler, when one is set. Each click has a turn of the main
// loop of its own: input after a button's release waits until the main loop's tasks have run.
// A click the window drops because a screen transition runs is logged ("window: a click during
// a screen transition was not taken"). Each touch carries the time its input happened (on X11
// the server's stamp of the X event, else SDL's), placed on the window's clock: a main loop that
// handles input late still hands the gestures its true timing. The host drives the display tick
// from the main loop (dispatch::main()) at about 60 Hz and redraws only when something changed;
// when only part of the window changed and nothing is animating (a live scene's new picture), it
// draws and sends to the display that part alone.
//
// The scale (pixels per point) is the options' when given; otherwise 2 when the window fits
// the display's usable area at 2 (the screen less panels and docks), else 1, so the window
// never opens taller than the screen.
//
// Minimising or hiding the window and restoring it are told to the visibility handler, when one
// is set (the app goes to the background and comes back as a phone app would).
//
// A display that goes away while the window is open (its X server ended), or a window another
// program destroys (`xdotool windowclose`), ends run() at its next turn, with lostDisplay()
// saying so, instead of ending the process inside the Xlib call that met it: the program ends
// the way it always does, and reports the loss. Nothing more is drawn or read from the window
// then, and it is not taken down (that would wait on the lost connection, or for the unmapping
// of a window that is no more): it ends with the process. Any other request the X server
// refuses is logged ("window: the X server refused a request: ..."), and the app goes on.
//
// Opening the display forks no process to start a session bus where the environment names
// none (session_bus.h): the app's other threads already run when the window opens.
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
#include <optional>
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
    // None: 2 where the window fits the display's usable area at 2, else 1.
    std::optional<double> scale = std::nullopt;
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
    // Handles input and draws until the window is closed, stop() is called, or the display or
    // the window is lost, running the main loop's tasks in between.
    void run();
    // Why run() ended when its display or its window went away ("the connection to the display
    // :3 was lost", "the window on the display :3 was destroyed by another program"); none while
    // both are there.
    std::optional<Error> lostDisplay() const;
    void stop();
    // One round: pending input, the display tick, a redraw when needed. For tests that drive
    // the host themselves.
    void pumpOnce();
    // The last drawn frame, premultiplied RGBA, read back from the window's surface.
    platform::image::Image readBack();
    // Called on the main thread with the path of each file dropped on the window.
    void setFileDropHandler(std::function<void(const std::filesystem::path&)> handler);
    // Called on the main thread with false when the window is minimised or hidden and with true
    // when it is shown again; once per change (the window starts shown).
    void setVisibilityHandler(std::function<void(bool shown)> handler);
    // Pixels per point, as open() chose it.
    double scale() const;
    // The scale for a window of `size` points on a display whose usable area is `usable`
    // pixels: 2 where it fits at 2, else 1.
    static double fittingScale(Size size, Size usable);

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui
