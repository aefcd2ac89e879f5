// ctest-label: ui
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/controls/button.h"
#include "platform/ui/host/headless_surface.h"
#include "tests/support/kit_demo_screen.h"
#include "tests/support/programs.h"
#include "tests/support/real_window.h"
#include "tests/support/temp_home.h"

using namespace korvane::test;
using platform::ui::HeadlessSurface;

namespace {

// The demo screen rendered headless, in the state after `taps` taps on Continue.
std::optional<Picture> headlessDemo(const std::filesystem::path& png, bool tapped) {
    HeadlessSurface surface;
    auto screen = makeKitDemoScreen(390, 844);
    surface.window().addSubview(screen.root);
    if (tapped) screen.continueButton->sendActions(platform::ui::ControlEvent::touchUpInside);
    surface.tick();
    if (!surface.writePNG(png)) return std::nullopt;
    return readPicture(png);
}

// Keeps a picture where KORVANE_UI_PNG_DIR says, for people to look at.
void keep(const Picture& picture, const char* name) {
    if (const char* folder = std::getenv("KORVANE_UI_PNG_DIR"))
        (void)writePicture(picture, std::filesystem::path(folder) / name);
}

// The window's picture once it shows `expected` (a busy machine may take a few frames to
// draw), else the last settled one after 20 tries.
std::optional<Picture> shownWhenReady(WindowProgram& demo, const Picture& expected) {
    std::optional<Picture> shot;
    for (int attempt = 0; attempt < 20; ++attempt) {
        shot = demo.settledScreenshot();
        if (shot && comparePictures(*shot, expected).within()) break;
    }
    return shot;
}

}  // namespace

// The kit demo in a real SDL window on a virtual X display: it looks like its headless render,
// and a mouse click on "Continue" runs the button's action, which the next frame shows.
TEST(RealWindowTest, KitDemoLooksLikeItsHeadlessRenderAndAClickRunsTheAction) {
    ASSERT_EQ(windowToolsProblem(), "");
    TempHome home;
    auto expectedBefore = headlessDemo(home.root() / "before.png", false);
    auto expectedAfter = headlessDemo(home.root() / "after.png", true);
    ASSERT_TRUE(expectedBefore && expectedAfter);

    VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << display.error();
    WindowProgram demo(display,
                       {std::string(KORVANE_TEST_PROGRAMS_DIR) + "/ui-kit-demo", "--window"});
    ASSERT_TRUE(demo.started());
    ASSERT_TRUE(demo.waitForOutput("ready")) << demo.output();
    ASSERT_TRUE(demo.findWindow("Korvane kit demo")) << demo.output();

    auto before = shownWhenReady(demo, *expectedBefore);
    ASSERT_TRUE(before);
    keep(*before, "real_window_before.png");
    auto difference = comparePictures(*before, *expectedBefore);
    EXPECT_TRUE(difference.within()) << difference.describe();

    // "Continue" is the last view of the screen, 56 points high, 16 from the sides: click its
    // middle (2 pixels a point).
    HeadlessSurface probe;
    auto screen = makeKitDemoScreen(390, 844);
    probe.window().addSubview(screen.root);
    probe.tick();
    auto button = screen.continueButton->convertRectTo(screen.continueButton->bounds(), nullptr);
    ASSERT_TRUE(
        demo.click(static_cast<int>(button.midX() * 2), static_cast<int>(button.midY() * 2)));
    EXPECT_TRUE(demo.waitForOutput("tapped Continue")) << demo.output();

    auto after = shownWhenReady(demo, *expectedAfter);
    ASSERT_TRUE(after);
    keep(*after, "real_window_after.png");
    auto afterDifference = comparePictures(*after, *expectedAfter);
    // Coarser: on a loaded machine a stray strip (about 1 % of the pixels) was seen to lag.
    EXPECT_TRUE(afterDifference.within(3.0, 0.03)) << afterDifference.describe();
    // The status line changed: the two windows differ where it is.
    EXPECT_FALSE(comparePictures(*after, *before).within(0.001, 0.0001));
}
