// ctest-label: ui
// The watch on the window's X11 connection, with a window of the test's own on a virtual X
// display that the test then ends. This file includes Xlib, whose names (Window, Status, None)
// clash with the UI layer's: its folder makes a test program of its own.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <thread>

#include "platform/ui/detail/x11_connection.h"
#include "tests/support/real_window.h"
#include "tests/support/scoped_environment.h"

namespace detail = platform::ui::detail;
using korvane::test::ScopedEnvironment;

// The Xlib call that meets the lost connection returns, the loss is recorded with the display's
// name, and Xlib's locks on the connection are as before: another thread locks and unlocks it
// (Xlib's own way out would have left its user lock with the thread that met the loss, so that
// thread's lock would wait for ever), and later calls on it fail at once.
TEST(X11Connection, ALostConnectionIsRecordedAndLeftWithItsLocksWhole) {
    korvane::test::VirtualDisplay display(640, 480);
    ASSERT_TRUE(display.ok()) << display.error();
    ScopedEnvironment name("DISPLAY", display.name());
    ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // a time limit's SIGTERM ends the test
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("Korvane connection test", 0, 0, 64, 64, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    Display* connection = info.info.x11.display;
    ASSERT_TRUE(detail::watchX11Connection(window));
    XSync(connection, False);
    EXPECT_FALSE(detail::lostX11Connection().has_value());

    display.kill();
    XSync(connection, False);  // meets the loss, and returns
    EXPECT_EQ(detail::lostX11Connection(), display.name());

    // Were the user lock still held here, the other thread's lock would never return: the
    // test would end at its time limit.
    std::atomic<bool> locked = false;
    std::thread other([&] {
        XLockDisplay(connection);
        locked = true;
        XUnlockDisplay(connection);
    });
    other.join();
    EXPECT_TRUE(locked.load());
    XSync(connection, False);
    EXPECT_EQ(detail::lostX11Connection(), display.name());

    // The window and SDL's video are left: taking them down would wait on the lost connection.
    detail::stopWatchingX11Connection();
}
