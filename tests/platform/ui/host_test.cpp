// ctest-label: ui
#include <linux/close_range.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/image/image.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/detail/input_timeline.h"
#include "platform/ui/host/pasteboard.h"
#include "platform/ui/host/window_host.h"
#include "tests/support/real_window.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_home.h"

using namespace platform::ui;

namespace {

using korvane::test::ScopedEnvironment;

// The forks this process has made: each one counted just before it happens.
std::atomic<int> forksMade{0};
const bool countingForks = [] {
    ::pthread_atfork([] { forksMade.fetch_add(1); }, nullptr, nullptr);
    return true;
}();

// A socket file at `path` that nobody listens on: a bus that is named but down (a connection
// to it is refused at once).
bool leaveDeadSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

enum class VideoStart { window, pasteboard };

struct BusCase {
    const char* name;
    VideoStart start;
    // DBUS_SESSION_BUS_ADDRESS: none, or the text; "{runtime}" stands for the runtime folder.
    std::optional<std::string> address;
    bool userBus;  // a socket of this user's at $XDG_RUNTIME_DIR/bus
};

// Starts SDL's video the case's way, on a virtual display of its own, while another thread of
// this process works (allocating, as the app's threads do), and checks that no process was
// forked and that a bus the environment names or the user's bus is left as it was. What does
// not hold is written to standard error; 0 when all holds, else 1.
int startVideoWithTheSessionBus(const BusCase& c) {
    std::vector<std::string> failures;
    auto check = [&](bool holds, const std::string& what) {
        if (!holds) failures.push_back(what);
    };
    // The X server started here must not keep the parent's pipe open should this process die.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    korvane::test::TempHome runtime;
    ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.root().string());
    if (c.userBus) check(leaveDeadSocket((runtime.root() / "bus").string()), "no user bus socket");
    std::optional<std::string> address;
    if (c.address) {
        address = *c.address;
        if (const auto at = address->find("{runtime}"); at != std::string::npos)
            address->replace(at, 9, runtime.root().string());
    }
    std::optional<ScopedEnvironment> named;
    if (address) {
        named.emplace("DBUS_SESSION_BUS_ADDRESS", *address);
    } else {
        named.emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    }
    korvane::test::DisplayForThisProcess screen;
    if (!screen.ok()) {
        std::fprintf(stderr, "%s\n", screen.error().c_str());
        return 1;
    }

    std::atomic<bool> stop{false};
    std::thread working([&] {
        while (!stop.load()) {
            auto kept = std::make_unique<std::vector<int>>(64);
            (*kept)[0] = 1;
        }
    });
    const int forksBefore = forksMade.load();
    if (c.start == VideoStart::window) {
        auto host = WindowHost::open({.title = "Korvane session bus test", .scale = 1});
        check(host.ok(), "the window did not open: " + (host.ok() ? "" : host.error().message));
        if (host.ok()) (*host)->pumpOnce();
    } else {
        SdlPasteboard pasteboard;
        pasteboard.setString("korvane");
        check(pasteboard.string() == std::optional<std::string>("korvane"),
              "the pasteboard did not keep its text");
    }
    const int forks = forksMade.load() - forksBefore;
    stop = true;
    working.join();

    check(forks == 0, "SDL's start forked " + std::to_string(forks) + " time(s)");
    const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && !address->empty())
        check(after && after == *address, "the bus the environment named was changed");
    if (c.userBus) check(!after, "the user's bus was replaced by a named one");
    for (const auto& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
    return failures.empty() ? 0 : 1;
}

}  // namespace

// The window host times input by the stamps its source gives it (the X server's milliseconds),
// put on the window's clock: events keep their true distances however late they are handled,
// none lies after the moment it is handled, and times never go back.
TEST(InputTimeline, PlacesInputWhenItHappenedOnTheWindowsClock) {
    struct Event {
        uint32_t stamp;  // milliseconds on the source's clock
        double handled;  // seconds on the window's clock
        double placed;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"handled as they come", {{1000, 5.0, 5.0}, {1016, 5.016, 5.016}, {1050, 5.05, 5.05}}},
        {"a move and the release after a rest, handled together",
         {{1000, 5.0, 5.0}, {1100, 5.45, 5.1}, {1400, 5.45, 5.4}}},
        {"the first handled late, then one handled at once",
         {{1000, 5.3, 5.3}, {1300, 5.31, 5.31}, {1310, 5.5, 5.32}}},
        {"across the stamp's wrap", {{0xFFFFFFF0u, 5.0, 5.0}, {0x10u, 5.5, 5.032}}},
        {"a stamp before the last", {{1000, 5.0, 5.0}, {990, 5.1, 5.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::detail::InputTimeline timeline;
        for (const Event& event : c.events) {
            SCOPED_TRACE(event.stamp);
            EXPECT_NEAR(timeline.place(event.stamp, event.handled), event.placed, 1e-9);
        }
    }
}

TEST(WindowHost, WithoutADisplayFailsAtOnceSayingSo) {
    ScopedEnvironment display("DISPLAY", std::nullopt);
    ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    auto host = WindowHost::open();
    ASSERT_FALSE(host.ok());
    EXPECT_NE(host.error().message.find("no display"), std::string::npos) << host.error().message;
    EXPECT_NE(host.error().message.find("xvfb-run"), std::string::npos);
}

// A display that is named but cannot be opened (no X server at :987, a Wayland socket that
// is gone) fails at once with its name and the reason: SDL's offscreen driver, which would
// run the app unseen, never stands in for it.
TEST(WindowHost, ADisplayThatCannotBeOpenedFailsAtOnceNamingIt) {
    struct Case {
        std::optional<std::string> x11;
        std::optional<std::string> wayland;
        std::string expected;
    };
    const Case cases[] = {
        {":987", std::nullopt, "Cannot open the display :987: "},
        {std::nullopt, "korvane-gone-wayland-0",
         "Cannot open the display korvane-gone-wayland-0: "},
    };
    ScopedEnvironment driver("SDL_VIDEODRIVER", std::nullopt);
    for (const auto& c : cases) {
        std::optional<ScopedEnvironment> display, wayland;
        if (c.x11) {
            display.emplace("DISPLAY", *c.x11);
        } else {
            display.emplace("DISPLAY", std::nullopt);
        }
        if (c.wayland) {
            wayland.emplace("WAYLAND_DISPLAY", *c.wayland);
        } else {
            wayland.emplace("WAYLAND_DISPLAY", std::nullopt);
        }
        auto host = WindowHost::open({.title = "Korvane unreachable display"});
        ASSERT_FALSE(host.ok()) << c.expected;
        EXPECT_EQ(host.error().message.rfind(c.expected, 0), 0u) << host.error().message;
        EXPECT_GT(host.error().message.size(), c.expected.size()) << "no reason given";
    }
}

// The window found on screen once open() returns is the one the host draws into: setting up its
// frame buffer on the first frame does not close it and open another under a new X id (a driver
// or a person holding the first id would click and photograph a window that is gone).
TEST(WindowHost, TheWindowShownIsTheOneItsFirstFramesAreDrawnInto) {
    ASSERT_EQ(korvane::test::windowToolsProblem(), "");
    korvane::test::DisplayForThisProcess screen;
    ASSERT_TRUE(screen.ok()) << screen.error();
    const auto& display = screen.display();
    const std::string title = "Korvane host test";
    auto host = WindowHost::open({.title = title, .scale = 1, .resizable = false});
    ASSERT_TRUE(host.ok()) << host.error().message;

    const auto shown = korvane::test::visibleWindows(display, title);
    ASSERT_EQ(shown.size(), 1u);
    auto content = std::make_shared<View>(Rect{0, 0, 390, 844});
    content->setBackgroundColor(Color::fromRGBA8(0x20, 0x60, 0xa0));
    (*host)->window().addSubview(content);
    for (int frame = 0; frame < 5; ++frame) (*host)->pumpOnce();

    const auto drawn = korvane::test::visibleWindows(display, title);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].id, shown[0].id);
    EXPECT_EQ(drawn[0].width, 390);
    EXPECT_EQ(drawn[0].height, 844);
    const auto frame = (*host)->readBack();
    EXPECT_EQ(frame.width(), 390);
}

// Without a scale of its own the window takes 2 where the phone's 390 × 844 points fit the
// display's usable area at 2, else 1: a 1080-line screen gets one pixel a point.
TEST(WindowHost, TheScaleFitsTheWindowToTheDisplay) {
    struct Case {
        platform::Size usable;
        double scale;
    };
    const Case cases[] = {
        {{1920, 1080}, 1}, {{2560, 1440}, 1}, {{1920, 1053}, 1}, {{780, 1688}, 2},
        {{1280, 1800}, 2}, {{3840, 2160}, 2}, {{779, 2000}, 1},  {{0, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.usable.width) + " x " + std::to_string(c.usable.height));
        EXPECT_EQ(WindowHost::fittingScale({390, 844}, c.usable), c.scale);
    }

    ASSERT_EQ(korvane::test::windowToolsProblem(), "");
    struct Screen {
        int width, height;
        int windowWidth, windowHeight;
    };
    for (const Screen& screen : {Screen{1920, 1080, 390, 844}, Screen{1280, 1800, 780, 1688}}) {
        SCOPED_TRACE(std::to_string(screen.width) + " x " + std::to_string(screen.height));
        korvane::test::DisplayForThisProcess onScreen(screen.width, screen.height);
        ASSERT_TRUE(onScreen.ok()) << onScreen.error();
        const auto& display = onScreen.display();
        auto host = WindowHost::open({.title = "Korvane scale test", .resizable = false});
        ASSERT_TRUE(host.ok()) << host.error().message;
        (*host)->pumpOnce();
        const auto shown = korvane::test::visibleWindows(display, "Korvane scale test");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].width, screen.windowWidth);
        EXPECT_EQ(shown[0].height, screen.windowHeight);
        EXPECT_EQ((*host)->readBack().height(), screen.windowHeight);
    }
}

// Hiding the window (what minimising does to it) and showing it again reach the visibility
// handler once each, in order.
TEST(WindowHost, HidingAndShowingTheWindowAreTold) {
    ASSERT_EQ(korvane::test::windowToolsProblem(), "");
    korvane::test::DisplayForThisProcess screen;
    ASSERT_TRUE(screen.ok()) << screen.error();
    const auto& display = screen.display();
    const std::string title = "Korvane visibility test";
    auto host = WindowHost::open({.title = title, .scale = 1, .resizable = false});
    ASSERT_TRUE(host.ok()) << host.error().message;
    std::vector<bool> heard;
    (*host)->setVisibilityHandler([&](bool shown) { heard.push_back(shown); });
    for (int frame = 0; frame < 3; ++frame) (*host)->pumpOnce();
    EXPECT_TRUE(heard.empty());  // shown from the start: nothing to tell
    const auto shown = korvane::test::visibleWindows(display, title);
    ASSERT_EQ(shown.size(), 1u);
    auto xdotool = [&](const std::string& command) {
        const std::string line = "DISPLAY=" + display.name() + " timeout 10 xdotool " + command +
                                 " " + shown[0].id + " >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    };
    auto pumpUntil = [&](size_t count) {
        return korvane::test::waitUntil(
            [&] {
                (*host)->pumpOnce();
                return heard.size() >= count;
            },
            std::chrono::seconds(30));
    };
    ASSERT_TRUE(xdotool("windowunmap --sync"));
    ASSERT_TRUE(pumpUntil(1));
    ASSERT_TRUE(xdotool("windowmap --sync"));
    ASSERT_TRUE(pumpUntil(2));
    for (int frame = 0; frame < 3; ++frame) (*host)->pumpOnce();
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
}

// Each click has its own turn of the main loop: what a click sets going there (a screen that
// a published change presents or dismisses one turn later) begins before the next click is
// handled. A double click whose two clicks reach the host in one round does not hand the
// second to the screen the first is leaving: it waits for that turn, and the transition the
// first began drops it.
TEST(WindowHost, AClickWaitsForTheTurnTheClickBeforeItSetGoing) {
    ASSERT_EQ(korvane::test::windowToolsProblem(), "");
    korvane::test::DisplayForThisProcess screen;
    ASSERT_TRUE(screen.ok()) << screen.error();
    const auto& display = screen.display();
    // Without a window manager SDL would drop a click right after focusing its new window.
    ScopedEnvironment clickThrough("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
    const std::string title = "Korvane click turn test";
    auto host = WindowHost::open({.title = title, .scale = 1, .resizable = false});
    ASSERT_TRUE(host.ok()) << host.error().message;
    Window& window = (*host)->window();

    // A button over the whole window; its action begins a transition one turn later, as a
    // screen's published segue does.
    int taps = 0;
    auto button = std::make_shared<Button>();
    button->setFrame({0, 0, 390, 844});
    button->addAction(ControlEvent::touchUpInside, [&] {
        ++taps;
        platform::dispatch::main().async([&] { window.beginIgnoringInteraction(); });
    });
    window.addSubview(button);
    for (int frame = 0; frame < 5; ++frame) (*host)->pumpOnce();
    const auto shown = korvane::test::visibleWindows(display, title);
    ASSERT_EQ(shown.size(), 1u);

    // Both clicks are on the display before the host looks at its input again.
    const std::string line = "DISPLAY=" + display.name() + " timeout 10 xdotool mousemove --sync " +
                             std::to_string(shown[0].x + 195) + " " +
                             std::to_string(shown[0].y + 400) +
                             " click --repeat 2 --delay 40 1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0);
    ASSERT_TRUE(korvane::test::waitUntil(
        [&] {
            (*host)->pumpOnce();
            platform::dispatch::main().drain();
            return window.isIgnoringInteraction();
        },
        std::chrono::seconds(30)));
    for (int frame = 0; frame < 5; ++frame) {
        (*host)->pumpOnce();
        platform::dispatch::main().drain();
    }
    EXPECT_EQ(taps, 1);
    window.endIgnoringInteraction();
}

// SDL connects to the session bus as its video starts. Where the environment names no bus and
// the user has none, that start forks no process (libdbus would fork to launch a bus of the
// process's own, unsafe while other threads run: the child could wait for ever on a lock one
// of them held), whether the window or the pasteboard starts it. A bus the environment names,
// or the user's bus, is left as it is. Each case runs in a process of its own: SDL looks for
// the bus once a process.
TEST(WindowHostDeathTest, StartingTheVideoForksNoProcessToLaunchASessionBus) {
    ASSERT_EQ(korvane::test::windowToolsProblem(), "");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BusCase cases[] = {
        {"no bus, the window", VideoStart::window, std::nullopt, false},
        {"an empty address, the window", VideoStart::window, "", false},
        {"no bus, the pasteboard", VideoStart::pasteboard, std::nullopt, false},
        {"a bus the environment names", VideoStart::window, "unix:path={runtime}/named-bus", false},
        {"the user's bus", VideoStart::window, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(std::exit(startVideoWithTheSessionBus(c)), ::testing::ExitedWithCode(0), "");
    }
}
