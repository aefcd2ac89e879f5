#include "platform/ui/detail/x11_connection.h"

#include <unistd.h>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <mutex>

// Xlib's names (Status, Window, None...) clash with ours: this file includes no header of the
// layer but its own, and is compiled apart from the others (platform/ui/CMakeLists.txt).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // LockDisplay: the lock an Xlib call holds on its connection

namespace platform::ui::detail {

namespace {

std::atomic<Display*> gWatched{nullptr};
std::atomic<XID> gWindow{0};  // the watched window, on gWatched
std::atomic<bool> gLost{false};
std::atomic<bool> gWindowGone{false};
std::mutex gNameMutex;
std::string gLostName;     // guarded by gNameMutex
std::string gWindowPlace;  // the watched window's display's name; guarded by gNameMutex
XIOErrorHandler gPrevious = nullptr;
bool gInstalled = false;  // main thread
XErrorHandler gPreviousErrorHandler = nullptr;
bool gErrorHandlerInstalled = false;  // main thread

// Runs after onIOError for the watched connection, inside the Xlib call that met the loss; when
// it returns, so does that call, with the connection in its error state. Xlib (1.8) has by then
// given up the connection's lock the call holds and taken the connection's user lock
// (XLockDisplay's) for this thread, both for a process that ends here. They are put back as the
// call had them: the call then releases the lock it holds on its way out (not a lock it no
// longer has, nor another thread's), and no other thread's call on the connection waits for ever
// on a user lock nobody gives back.
void keepRunning(Display* display, void*) {
    XUnlockDisplay(display);
    LockDisplay(display);
}

int onIOError(Display* display) {
    const char* name = DisplayString(display);
    if (display != gWatched.load()) {
        std::fprintf(stderr, "korvane: the connection to the display %s was lost\n",
                     name ? name : "");
        std::fflush(nullptr);
        ::_exit(1);
    }
    {
        std::lock_guard lock(gNameMutex);
        if (!gLost.load()) gLostName = name ? name : "";
    }
    gLost = true;
    return 0;  // then keepRunning, the watched connection's exit handler
}

// `error` in one line, with the names Xlib's own handler would print, from what the library
// holds (nothing is asked of the server).
std::string describe(Display* display, const XErrorEvent& error) {
    char what[160] = "";
    XGetErrorText(display, error.error_code, what, sizeof what);
    // The request's name in Xlib's error database; else its number, with the extension's name
    // for an extension's request ("XInputExtension.55").
    char number[96];
    std::snprintf(number, sizeof number, "%d", error.request_code);
    if (error.request_code >= 128) {
        for (_XExtension* extension = display->ext_procs; extension; extension = extension->next) {
            if (extension->codes.major_opcode != error.request_code || !extension->name) continue;
            std::snprintf(number, sizeof number, "%s.%d", extension->name, error.minor_code);
            break;
        }
    }
    char request[160] = "";
    XGetErrorDatabaseText(display, "XRequest", number, number, request, sizeof request);
    const char* name = DisplayString(display);
    char line[512];
    std::snprintf(line, sizeof line,
                  "the X server refused a request: %s (error %d), request %s (%d.%d), resource "
                  "0x%lx, on the display %s",
                  *what ? what : "unknown", error.error_code, request, error.request_code,
                  error.minor_code, error.resourceid, name ? name : "");
    return line;
}

// Xlib's handler of protocol errors, for every connection of the process, on the thread of the
// call that met the error. It makes no call that talks to the server.
int onError(Display* display, XErrorEvent* error) {
    // BadWindow or BadDrawable on the watched window's id: it no longer exists. Another client
    // destroyed it; the host takes it down itself only once the watch has ended.
    const bool windowGone = display == gWatched.load() && error->resourceid == gWindow.load() &&
                            (error->error_code == BadWindow || error->error_code == BadDrawable);
    if (windowGone) gWindowGone = true;
    spdlog::warn("window: {}{}", describe(display, *error),
                 windowGone ? "; the window has gone" : "");
    return 0;  // the call that met it goes on
}

}  // namespace

bool watchX11Connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
        !info.info.x11.display) {
        return false;
    }
    Display* display = info.info.x11.display;
    XSetIOErrorExitHandler(display, keepRunning, nullptr);
    {
        std::lock_guard lock(gNameMutex);
        const char* name = DisplayString(display);
        gWindowPlace = name ? name : "";
    }
    gWindow = info.info.x11.window;
    gWatched = display;
    gLost = false;
    gWindowGone = false;
    if (!gInstalled) {
        gPrevious = XSetIOErrorHandler(onIOError);
        gInstalled = true;
    }
    // SDL's own handler (set as its video starts) resets the display's mode and hands the error
    // to Xlib's, which ends the process; the mode is never changed here.
    if (!gErrorHandlerInstalled) {
        gPreviousErrorHandler = XSetErrorHandler(onError);
        gErrorHandlerInstalled = true;
    }
    return true;
}

std::optional<std::string> lostX11Connection() {
    if (!gLost.load()) return std::nullopt;
    std::lock_guard lock(gNameMutex);
    return gLostName;
}

std::optional<std::string> lostX11Window() {
    if (!gWindowGone.load()) return std::nullopt;
    std::lock_guard lock(gNameMutex);
    return gWindowPlace;
}

void noticeX11Event(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return;
    }
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.display == gWatched.load() &&
        x.xdestroywindow.window == gWindow.load() && x.xdestroywindow.window != 0) {
        gWindowGone = true;
    }
}

void stopWatchingX11Connection() {
    if (!gInstalled) return;
    const bool lost = gLost.load() || gWindowGone.load();
    // A connection still open gets Xlib's own handling back.
    if (Display* display = gWatched.exchange(nullptr); display && !gLost.load())
        XSetIOErrorExitHandler(display, nullptr, nullptr);
    gWindow = 0;
    XSetIOErrorHandler(gPrevious);
    gPrevious = nullptr;
    gInstalled = false;
    // Protocol errors stay logged while SDL's video still holds a window that is gone.
    if (gErrorHandlerInstalled && !lost) {
        XSetErrorHandler(gPreviousErrorHandler);
        gPreviousErrorHandler = nullptr;
        gErrorHandlerInstalled = false;
    }
}

}  // namespace platform::ui::detail
