// ctest-label: shell
// The app's window as a desktop treats it, on a virtual X display of the test's own: on a
// 1080-line screen it opens at one pixel a point so that it fits (KORVANE_WINDOW_SCALE still
// chooses when set), and minimising it sends the app to the background (app_close is logged,
// the scene hears it) while restoring it brings the app back to the foreground and active.
// Every wait is a bounded poll on what the program writes; none sleeps for seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/engagement/screens/onboarding.h"
#include "platform/storage/user_defaults.h"
#include "tests/support/analytics_events.h"
#include "tests/support/programs.h"
#include "tests/support/real_window.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace std::chrono_literals;

namespace {

size_t occurrences(const std::string& text, const std::string& line) {
    size_t found = 0;
    for (size_t at = 0; (at = text.find(line, at)) != std::string::npos; ++at) ++found;
    return found;
}

struct LifecycleWindowTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(test::windowToolsProblem(), "");
        ASSERT_TRUE(platform::storage::UserDefaults::standard().set(
            OnboardingLogic::alreadyPastOnboardingKey, true));
    }

    test::TempHome home;
    test::ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
    // A screen of 1080 lines: the window at twice the pixels (1688) would not fit.
    test::VirtualDisplay display{1920, 1080};
};

}  // namespace

TEST_F(LifecycleWindowTest, MinimisingGoesToTheBackgroundAndRestoringComesBack) {
    ASSERT_TRUE(display.ok()) << display.error();
    test::ScopedEnvironment scale{"KORVANE_WINDOW_SCALE", std::nullopt};
    test::WindowProgram app(display, {KORVANE_PROGRAM_PATH});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.findWindow("Korvane", 120s)) << app.output();
    ASSERT_TRUE(app.waitForOutput("sceneDidBecomeActive", 120s)) << app.output();
    ASSERT_TRUE(test::waitUntil([] { return test::analyticsEventCount("app_start") > 0; }))
        << app.output();
    // One pixel a point: the whole phone fits the screen.
    const auto place = test::visibleWindows(display, "Korvane");
    ASSERT_FALSE(place.empty());
    EXPECT_EQ(place.back().width, 390);
    EXPECT_EQ(place.back().height, 844);
    EXPECT_EQ(occurrences(app.output(), "sceneDidEnterBackground"), 0u);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(app.minimize()) << app.output();
        EXPECT_TRUE(test::waitUntil([&] {
            return occurrences(app.output(), "sceneDidEnterBackground") >= size_t(round);
        })) << app.output();
        EXPECT_TRUE(test::waitUntil([&] {
            return test::analyticsEventCount("app_close") >= size_t(round);
        })) << app.output();
        EXPECT_GE(occurrences(app.output(), "sceneWillResignActive"), size_t(round));

        ASSERT_TRUE(app.restore()) << app.output();
        // Launching went to the foreground and active once already.
        EXPECT_TRUE(test::waitUntil([&] {
            return occurrences(app.output(), "sceneWillEnterForeground") >= size_t(round + 1) &&
                   occurrences(app.output(), "sceneDidBecomeActive") >= size_t(round + 1);
        })) << app.output();
        EXPECT_TRUE(app.findWindow("Korvane", 30s)) << app.output();
    }
    EXPECT_TRUE(app.running()) << app.output();
}

TEST_F(LifecycleWindowTest, TheScaleSettingStillChooses) {
    ASSERT_TRUE(display.ok()) << display.error();
    test::ScopedEnvironment scale{"KORVANE_WINDOW_SCALE", "2"};
    test::WindowProgram app(display, {KORVANE_PROGRAM_PATH});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.findWindow("Korvane", 120s)) << app.output();
    const auto place = test::visibleWindows(display, "Korvane");
    ASSERT_FALSE(place.empty());
    EXPECT_EQ(place.back().width, 780);
    EXPECT_EQ(place.back().height, 1688);
}
