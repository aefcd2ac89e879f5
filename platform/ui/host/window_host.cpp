#include "platform/ui/host/window_host.h"

#include <SDL.h>
#include <cairo.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/stage_timings.h"
#include "platform/dispatch/main_loop.h"
#include "platform/image/image.h"
#include "platform/ui/animation/animator.h"
#include "platform/ui/animation/clock.h"
#include "platform/ui/detail/input_timeline.h"
#include "platform/ui/detail/x11_connection.h"
#include "platform/ui/detail/x11_input_time.h"
#include "platform/ui/draw/render/cairo_backend.h"
#include "platform/ui/host/session_bus.h"
#include "platform/ui/view/view_renderer.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

struct WindowHost::Impl {
    WindowHostOptions options;
    SDL_Window* sdlWindow = nullptr;
    std::shared_ptr<Window> window;
    cairo_surface_t* frame = nullptr;
    bool running = false;
    bool mouseDown = false;
    long nextTouchId = 1;
    long mouseTouch = 0;
    std::function<void(const std::filesystem::path&)> fileDropHandler;
    std::function<void(bool)> visibilityHandler;
    double scale = 2;
    bool shown = true;
    bool watchingConnection = false;  // the loss of the X11 connection or window is ours
    // When input happened: the X server's stamp of the X event behind the next mouse event
    // (SDL passes each X event on just before the events it makes of it), else SDL's own stamp
    // of when it took the event in; each source on a timeline of its own.
    std::optional<uint32_t> serverTime;
    detail::InputTimeline serverTimeline;
    detail::InputTimeline sdlTimeline;

    ~Impl() {
        if (frame) cairo_surface_destroy(frame);
        if (watchingConnection) {
            const bool lost = displayOrWindowLost();
            detail::stopWatchingX11Connection();
            // Taking down a window over a lost connection would wait on it, and SDL's taking
            // down of a window another program destroyed may wait for ever for the window's
            // unmapping: the window and SDL's video are left to end with the process, which
            // ends next.
            if (lost) return;
        }
        if (sdlWindow) SDL_DestroyWindow(sdlWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The display or the window has gone.
    bool displayOrWindowLost() const {
        return watchingConnection &&
               (detail::lostX11Connection().has_value() || detail::lostX11Window().has_value());
    }

    Point toPoints(int x, int y) const { return {x / scale, y / scale}; }

    void draw() {
        int w = 0, h = 0;
        SDL_GetWindowSize(sdlWindow, &w, &h);
        SDL_Surface* target = SDL_GetWindowSurface(sdlWindow);
        if (!target) return;
        w = target->w;
        h = target->h;
        // Only part of the window changed (a live scene's picture, say) and nothing moves: that
        // part alone is drawn again, over the last frame, and sent to the display.
        std::optional<SDL_Rect> part;
        if (frame && cairo_image_surface_get_width(frame) == w &&
            cairo_image_surface_get_height(frame) == h && window->dirtyRect() &&
            !window->animator().isAnimating()) {
            const Rect& dirty = *window->dirtyRect();
            const int left = std::clamp(int(std::floor(dirty.minX() * scale)), 0, w);
            const int top = std::clamp(int(std::floor(dirty.minY() * scale)), 0, h);
            const int right = std::clamp(int(std::ceil(dirty.maxX() * scale)), left, w);
            const int bottom = std::clamp(int(std::ceil(dirty.maxY() * scale)), top, h);
            part = SDL_Rect{left, top, right - left, bottom - top};
        }
        if (!frame || cairo_image_surface_get_width(frame) != w ||
            cairo_image_surface_get_height(frame) != h) {
            if (frame) cairo_surface_destroy(frame);
            frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        }
        std::optional<StageTimings::Scope> composing(
            std::in_place, part ? "window compose (part)" : "window compose");
        cairo_t* cr = cairo_create(frame);
        if (part) {
            cairo_rectangle(cr, part->x, part->y, part->w, part->h);
            cairo_clip(cr);
        }
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        setSourceColor(cr, options.clearColor);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_scale(cr, scale, scale);
        {
            GraphicsContext context(std::make_unique<GraphicsContext::Impl>(cr, scale));
            renderViewContent(*window, context);
        }
        cairo_destroy(cr);
        cairo_surface_flush(frame);
        composing.reset();
        StageTimings::Scope presenting(part ? "window present (part)" : "window present");
        // Cairo's ARGB32 is SDL's ARGB8888 in native byte order.
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            cairo_image_surface_get_data(frame), w, h, 32, cairo_image_surface_get_stride(frame),
            SDL_PIXELFORMAT_ARGB8888);
        if (source) {
            SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
            if (part) {
                SDL_Rect to = *part;
                SDL_BlitSurface(source, &*part, target, &to);
            } else {
                SDL_BlitSurface(source, nullptr, target, nullptr);
            }
            SDL_FreeSurface(source);
        }
        if (part)
            SDL_UpdateWindowSurfaceRects(sdlWindow, &*part, 1);
        else
            SDL_UpdateWindowSurface(sdlWindow);
        window->didDisplay();
    }

    void setShown(bool now) {
        if (now == shown) return;
        shown = now;
        if (visibilityHandler) visibilityHandler(now);
    }

    // The time on the window's clock of the input `event` stands for.
    double inputTime(const SDL_Event& event) {
        const double now = window->clock().now();
        if (serverTime) return serverTimeline.place(*serverTime, now);
        return sdlTimeline.place(event.common.timestamp, now);
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_SYSWMEVENT:
                serverTime = detail::x11InputTime(event);
                detail::noticeX11Event(event);
                return;
            case SDL_QUIT:
                running = false;
                break;
            case SDL_DROPFILE:
                if (event.drop.file) {
                    const std::filesystem::path path(event.drop.file);
                    SDL_free(event.drop.file);
                    if (fileDropHandler) fileDropHandler(path);
                }
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    Point size = toPoints(event.window.data1, event.window.data2);
                    window->setFrame({0, 0, size.x, size.y});
                    window->setNeedsDisplayOfWindow();
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    window->setNeedsDisplayOfWindow();
                } else if (event.window.event == SDL_WINDOWEVENT_HIDDEN ||
                           event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                    setShown(false);
                } else if (event.window.event == SDL_WINDOWEVENT_SHOWN ||
                           event.window.event == SDL_WINDOWEVENT_RESTORED ||
                           event.window.event == SDL_WINDOWEVENT_MAXIMIZED) {
                    setShown(true);
                    window->setNeedsDisplayOfWindow();
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button == SDL_BUTTON_LEFT && !mouseDown) {
                    mouseDown = true;
                    mouseTouch = nextTouchId++;
                    // The window drops it (it lands on a screen coming or going): said, so
                    // whoever clicked knows the click did nothing and why.
                    if (!window->sendTouch(mouseTouch, TouchPhase::began,
                                           toPoints(event.button.x, event.button.y),
                                           inputTime(event)))
                        spdlog::info("window: a click during a screen transition was not taken");
                }
                break;
            case SDL_MOUSEMOTION:
                if (mouseDown)
                    window->sendTouch(mouseTouch, TouchPhase::moved,
                                      toPoints(event.motion.x, event.motion.y), inputTime(event));
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.button == SDL_BUTTON_LEFT && mouseDown) {
                    mouseDown = false;
                    window->sendTouch(mouseTouch, TouchPhase::ended,
                                      toPoints(event.button.x, event.button.y), inputTime(event));
                }
                break;
            case SDL_MOUSEWHEEL: {
                // A wheel notch drags content by 40 points, as a short finger drag would, all
                // of it at the notch's time.
                if (mouseDown) break;
                const double when = inputTime(event);
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
                Point start = toPoints(mx, my);
                long id = nextTouchId++;
                Point end{start.x + event.wheel.x * 40.0, start.y + event.wheel.y * 40.0};
                window->sendTouch(id, TouchPhase::began, start, when);
                window->sendTouch(id, TouchPhase::moved, end, when);
                window->sendTouch(id, TouchPhase::ended, end, when);
                break;
            }
            default:
                break;
        }
    }
};

WindowHost::WindowHost(Key, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WindowHost::~WindowHost() = default;

namespace {

// Opens SDL's video on a real display: X11 when DISPLAY names one, Wayland when
// WAYLAND_DISPLAY does, in that order (a driver SDL_VIDEODRIVER names, if it is one of them).
// SDL would otherwise fall back to its offscreen driver and the app would run unseen.
Status openDisplay() {
    std::vector<std::pair<std::string, std::string>> displays;  // driver, display name
    for (const auto& [driver, variable] :
         {std::pair{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}}) {
        const char* name = std::getenv(variable);
        if (name && *name) displays.emplace_back(driver, name);
    }
    if (displays.empty())
        return fail(Error(
            "no display: the window needs an X11 or Wayland session (DISPLAY or WAYLAND_DISPLAY); "
            "run under xvfb-run for a virtual one"));
    if (const char* chosen = std::getenv("SDL_VIDEODRIVER"); chosen && *chosen) {
        std::erase_if(displays, [&](const auto& display) { return display.first != chosen; });
        if (displays.empty())
            return fail(Error(std::string("Cannot open the display: SDL_VIDEODRIVER=") + chosen +
                              " names no X11 or Wayland driver for the display this session has"));
    }
    // SDL's start connects to the session bus: libdbus must not fork to start one, the app's
    // other threads run already.
    nameNoSessionBusUnlessOneIsThere();
    std::string failures;
    for (const auto& [driver, name] : displays) {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        std::string reason;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            const char* opened = SDL_GetCurrentVideoDriver();
            if (opened && driver == opened) return {};
            reason = std::string("SDL opened its ") + (opened ? opened : "unknown") + " driver";
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        } else {
            reason = SDL_GetError();
        }
        failures +=
            (failures.empty() ? "" : "; ") + ("Cannot open the display " + name + ": " + reason);
    }
    return fail(Error(failures));
}

}  // namespace

Result<std::unique_ptr<WindowHost>> WindowHost::open(const WindowHostOptions& options) {
    if (auto opened = openDisplay(); !opened) return fail(opened.error());
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    if (options.scale) {
        impl->scale = *options.scale;
    } else {
        // The usable area of the display the window opens on (the first); the whole screen
        // when the system cannot say.
        SDL_Rect usable{0, 0, 0, 0};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
            (void)SDL_GetDisplayBounds(0, &usable);
        impl->scale = fittingScale(options.size, Size{double(usable.w), double(usable.h)});
    }
    const double scale = impl->scale;
    int w = static_cast<int>(std::lround(options.size.width * scale));
    int h = static_cast<int>(std::lround(options.size.height * scale));
    // Hidden until its frame buffer exists: SDL sets that up on first use and may re-create
    // the window for it (an OpenGL texture frame buffer on X11), and a window shown before
    // would close and open again under another id with its first frame.
    // The window's frame buffer is plain memory sent to the X server: a texture frame buffer
    // would draw every present through OpenGL, which is llvmpipe's CPU here as well.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Uint32 flags = SDL_WINDOW_HIDDEN | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
    impl->sdlWindow = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!impl->sdlWindow)
        return fail(Error(std::string("cannot create the window: ") + SDL_GetError()));
    if (!SDL_GetWindowSurface(impl->sdlWindow))
        return fail(Error(std::string("cannot draw into the window: ") + SDL_GetError()));
    SDL_ShowWindow(impl->sdlWindow);
    impl->watchingConnection = detail::watchX11Connection(impl->sdlWindow);
    // The X events behind the input, for their server's time stamps.
    if (impl->watchingConnection) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    impl->window = std::make_shared<Window>(options.size, options.safeAreaInsets,
                                            std::make_shared<SteadyClock>());
    impl->window->setScale(scale);
    return std::make_unique<WindowHost>(Key{}, std::move(impl));
}

Window& WindowHost::window() {
    return *impl_->window;
}

void WindowHost::pumpOnce() {
    // Nothing more reaches or leaves a display or a window that is gone.
    if (impl_->displayOrWindowLost()) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        impl_->handle(event);
        // A click ends the round: what it set going on the main loop (a screen that a
        // published change presents or dismisses) begins before the next click is handled,
        // so a quick second click never reaches the screen the first one is leaving.
        if (event.type == SDL_MOUSEBUTTONUP) break;
    }
    if (impl_->displayOrWindowLost()) return;
    if (impl_->window->tick() || impl_->window->animator().isAnimating()) impl_->draw();
}

void WindowHost::run() {
    impl_->running = true;
    auto& loop = dispatch::main();
    while (impl_->running && !impl_->displayOrWindowLost()) {
        pumpOnce();
        if (impl_->displayOrWindowLost()) break;
        loop.drain();
        if (!impl_->running || impl_->displayOrWindowLost()) break;
        // About 60 frames a second; input wakes the loop early and is left in the queue for
        // the next round, which takes it one click at a time.
        (void)SDL_WaitEventTimeout(nullptr, 16);
    }
    impl_->running = false;
}

std::optional<Error> WindowHost::lostDisplay() const {
    if (!impl_->displayOrWindowLost()) return std::nullopt;
    if (const auto name = detail::lostX11Connection())
        return Error("the connection to the display " + *name + " was lost");
    const std::string name = detail::lostX11Window().value_or("");
    return Error("the window on the display " + name + " was destroyed by another program");
}

void WindowHost::stop() {
    impl_->running = false;
}

platform::image::Image WindowHost::readBack() {
    if (!impl_->frame) impl_->draw();
    return bitmapFromSurface(impl_->frame);
}

void WindowHost::setVisibilityHandler(std::function<void(bool)> handler) {
    impl_->visibilityHandler = std::move(handler);
}

double WindowHost::scale() const {
    return impl_->scale;
}

double WindowHost::fittingScale(Size size, Size usable) {
    // Unknown bounds: the usual size, as before.
    if (usable.width <= 0 || usable.height <= 0) return 2;
    const bool fitsAtTwo = size.width * 2 <= usable.width && size.height * 2 <= usable.height;
    return fitsAtTwo ? 2 : 1;
}

void WindowHost::setFileDropHandler(std::function<void(const std::filesystem::path&)> handler) {
    impl_->fileDropHandler = std::move(handler);
    SDL_EventState(SDL_DROPFILE, impl_->fileDropHandler ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace platform::ui
