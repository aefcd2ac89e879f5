// ctest-label: ui
// The watch on the window's X11 connection, with a window of the test's own on a virtual X
// display that the test then ends, or whose window another X client destroys. This file
// includes Xlib, whose names (Window, Status, None) clash with the UI layer's: its folder makes
// a test program of its own.
#include <linux/close_range.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

namespace {

enum class Fault {
    requestOnAGoneWindowOfItsOwn,   // a window the program made and destroyed itself
    drawingIntoTheDestroyedWindow,  // the watched window, destroyed by another X client
    destroyedWhileNothingIsDrawn,   // the same, met while SDL takes in its events
};

struct FaultCase {
    const char* name;
    Fault fault;
    bool windowLost;
    const char* logged;  // a pattern the log matches
};

// The display of the case under way, for the exit: Xlib's own handling of an error ends the
// process inside the call that met it, with exit(1), and the X server must end with it.
korvane::test::VirtualDisplay* gFaultDisplay = nullptr;

// Opens a watched window on a virtual display of its own, meets the case's fault, and checks
// what was logged and recorded. What does not hold is written to standard error; 0 when all
// holds, else 1. Xlib's own handling of the error would end the process with status 1 inside
// the call that met it.
int meetTheFault(const FaultCase& c) {
    std::vector<std::string> failures;
    auto check = [&](bool holds, const std::string& what) {
        if (!holds) failures.push_back(what);
    };
    // The X server started here must not keep the parent's pipe open should this process die.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    korvane::test::VirtualDisplay display(640, 480);
    if (!display.ok()) {
        std::fprintf(stderr, "%s\n", display.error().c_str());
        return 1;
    }
    gFaultDisplay = &display;
    std::atexit([] {
        if (gFaultDisplay) gFaultDisplay->kill();
    });
    struct Forget {
        ~Forget() { gFaultDisplay = nullptr; }
    } forget;
    ScopedEnvironment name("DISPLAY", display.name());
    ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // drawn as the window host draws
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Korvane error test", 0, 0, 64, 64, 0);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowSurface(window) || !SDL_GetWindowWMInfo(window, &info)) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    Display* connection = info.info.x11.display;
    std::ostringstream log;
    const auto previousLogger = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>(
        "x11-error-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
    check(detail::watchX11Connection(window), "the connection is not watched");
    check(SDL_UpdateWindowSurface(window) == 0, "the window was not drawn");
    XSync(connection, False);

    auto destroyFromAnotherClient = [&] {
        Display* other = XOpenDisplay(display.name().c_str());
        check(other != nullptr, "the other client did not connect");
        if (!other) return;
        XDestroyWindow(other, info.info.x11.window);
        XSync(other, False);
        XCloseDisplay(other);
    };
    switch (c.fault) {
        case Fault::requestOnAGoneWindowOfItsOwn: {
            const ::Window own =
                XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 8, 8, 0, 0, 0);
            XDestroyWindow(connection, own);
            XMapWindow(connection, own);
            XSync(connection, False);
            break;
        }
        case Fault::drawingIntoTheDestroyedWindow:
            destroyFromAnotherClient();
            SDL_UpdateWindowSurface(window);
            XSync(connection, False);
            break;
        case Fault::destroyedWhileNothingIsDrawn: {
            destroyFromAnotherClient();
            XSync(connection, False);  // its DestroyNotify is in
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
            SDL_Event event;
            while (SDL_PollEvent(&event)) detail::noticeX11Event(event);
            break;
        }
    }

    check(detail::lostX11Window() == (c.windowLost ? std::optional(display.name()) : std::nullopt),
          "the window was " + std::string(detail::lostX11Window() ? "" : "not ") +
              "recorded as gone");
    check(!detail::lostX11Connection(), "the connection was recorded as lost");
    spdlog::default_logger()->flush();
    check(std::regex_search(log.str(), std::regex(c.logged)),
          "the log does not say " + std::string(c.logged) + ": " + log.str());
    if (!c.windowLost) {
        // The program goes on: its window is drawn as before, and nothing more is refused.
        const std::string before = log.str();
        check(SDL_UpdateWindowSurface(window) == 0, "the window was not drawn after the error");
        XSync(connection, False);
        check(log.str() == before, "a later drawing was refused: " + log.str());
    }
    detail::stopWatchingX11Connection();
    spdlog::set_default_logger(previousLogger);
    for (const auto& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
    return failures.empty() ? 0 : 1;
}

}  // namespace

// A request the X server refuses does not end the process: it is logged, and only one that
// says the watched window no longer exists records it as gone, as its DestroyNotify does.
TEST(X11ConnectionDeathTest, ARefusedRequestIsLoggedAndOnlyTheWindowsOwnEndRecordsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FaultCase cases[] = {
        {"a request on a gone window of its own", Fault::requestOnAGoneWindowOfItsOwn, false,
         "window: the X server refused a request: BadWindow .*request X_MapWindow .*on the "
         "display :[0-9]+\n"},
        {"a drawing into the window another client destroyed", Fault::drawingIntoTheDestroyedWindow,
         true,
         "window: the X server refused a request: BadDrawable .*request X_(Shm)?PutImage .*; the "
         "window has gone"},
        // Logged: whatever SDL's handling of the window's end had refused.
        {"the window another client destroyed, nothing drawn", Fault::destroyedWhileNothingIsDrawn,
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(std::exit(meetTheFault(c)), ::testing::ExitedWithCode(0), "");
    }
}
