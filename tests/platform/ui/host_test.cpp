// ctest-label: ui
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/image/image.h"
#include "platform/ui/host/window_host.h"
#include "tests/support/real_window.h"
#include "tests/support/scoped_environment.h"

using namespace platform::ui;

namespace {

using korvane::test::ScopedEnvironment;

}  // namespace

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
    auto missing = korvane::test::missingWindowTools();
    ASSERT_TRUE(missing.empty()) << "missing " << missing.front()
                                 << ": install xvfb, xdotool and imagemagick (scripts/setup)";
    korvane::test::VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << display.error();
    ScopedEnvironment displayName("DISPLAY", display.name().c_str());
    ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnvironment driver("SDL_VIDEODRIVER", std::nullopt);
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
