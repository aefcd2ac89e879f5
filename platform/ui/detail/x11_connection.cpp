#include "platform/ui/detail/x11_connection.h"

#include <unistd.h>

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
std::atomic<bool> gLost{false};
std::mutex gNameMutex;
std::string gLostName;  // guarded by gNameMutex
XIOErrorHandler gPrevious = nullptr;
bool gInstalled = false;  // main thread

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
    gWatched = display;
    gLost = false;
    if (!gInstalled) {
        gPrevious = XSetIOErrorHandler(onIOError);
        gInstalled = true;
    }
    return true;
}

std::optional<std::string> lostX11Connection() {
    if (!gLost.load()) return std::nullopt;
    std::lock_guard lock(gNameMutex);
    return gLostName;
}

void stopWatchingX11Connection() {
    if (!gInstalled) return;
    // A connection still open gets Xlib's own handling back.
    if (Display* display = gWatched.exchange(nullptr); display && !gLost.load())
        XSetIOErrorExitHandler(display, nullptr, nullptr);
    XSetIOErrorHandler(gPrevious);
    gPrevious = nullptr;
    gInstalled = false;
}

}  // namespace platform::ui::detail
