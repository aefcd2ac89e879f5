// ctest-label: shell
// The app in a real window: korvane runs on a virtual X display (Xvfb), the test clicks
// through onboarding with xdotool and compares screenshots of the window with the headless
// render of the same screen. Every wait is for something the app does (a line in its
// analytics file, a frame on the display, its exit), polled and bounded by a time-out that is
// generous for a loaded machine: a quick run never waits for it.
#include <signal.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/composition/service_locator.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/engagement/screens/onboarding.h"
#include "app/engagement/screens/onboarding_page.h"
#include "app/ui/dotted_view.h"
#include "app/ui/headings.h"
#include "platform/image/image.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/screens/window_scene.h"
#include "tests/support/analytics_events.h"
#include "tests/support/program_runner.h"
#include "tests/support/real_window.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/startup_home.h"

using namespace korvane;
namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

// Runs a short command and returns its standard output (empty when it failed).
std::string run(const std::string& command) {
    std::string output;
    // No command may hold the test: each gets ten seconds.
    if (FILE* pipe = ::popen(("timeout 10 " + command).c_str(), "r")) {
        std::array<char, 4096> buffer{};
        size_t read = 0;
        while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            output.append(buffer.data(), read);
        if (::pclose(pipe) != 0) output.clear();
    }
    return output;
}

// Mean absolute difference of two straight RGBA pictures of one size over a band of rows,
// 0…255; the alpha channel is left out.
double difference(const platform::image::Image& a, const platform::image::Image& b, int top,
                  int bottom) {
    if (a.width() != b.width() || a.height() != b.height()) return 255;
    if (a.bytesPerPixel() != 4 || b.bytesPerPixel() != 4) return 255;
    if (a.pixels().size() < a.bytesPerRow() * size_t(a.height()) ||
        b.pixels().size() < b.bytesPerRow() * size_t(b.height())) {
        return 255;
    }
    double sum = 0;
    size_t count = 0;
    for (int y = std::max(0, top); y < std::min(bottom, a.height()); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const size_t at = (static_cast<size_t>(y) * a.width() + x) * 4;
            for (int channel = 0; channel < 3; ++channel) {
                sum += std::abs(int(a.pixels()[at + channel]) - int(b.pixels()[at + channel]));
                ++count;
            }
        }
    }
    return count ? sum / count : 255;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!display.name().empty()) displayVariable.emplace("DISPLAY", display.name());
    }

    std::optional<platform::image::Image> screenshot() {
        if (window.empty()) return std::nullopt;
        const fs::path file = home.root() / "window.png";
        // The screen cut to the window's place: SDL may replace its first window while it
        // sets up, so the window id found first is not always the one on screen.
        if (run("import -display " + display.name() + " -window root -crop " + crop +
                " +repage png:" + file.string() + " && echo ok") != "ok\n") {
            return std::nullopt;
        }
        return platform::image::Image::load(file);
    }
    bool findWindow() {
        return test::waitUntil([&] {
            const auto shown = test::visibleWindows(display, "Korvane");
            if (shown.empty()) return false;
            const auto& place = shown.back();  // the newest, should SDL have replaced one
            if (place.width != 390 || place.height != 844) return false;
            window = place.id;
            crop = "390x844+" + std::to_string(place.x) + "+" + std::to_string(place.y);
            return true;
        });
    }
    void click(double x, double y) {
        // Screen coordinates: the window's place plus the point.
        const auto plus = crop.find('+');
        const auto second = crop.find('+', plus + 1);
        const int left = std::stoi(crop.substr(plus + 1, second - plus - 1));
        const int top = std::stoi(crop.substr(second + 1));
        run("xdotool mousemove " + std::to_string(left + int(x)) + " " +
            std::to_string(top + int(y)) + " click 1");
    }
    // The main tab bar as the headless surface draws it, at the window's size and scale.
    platform::image::Image headlessTabBar() {
        ui::HeadlessSurface surface({.size = {390, 844}, .scale = 1});
        ui::WindowScene scene(surface.sharedWindow());
        auto tabBar = ServiceLocator::shared().coordinator()->makers().tabBar();
        scene.setRootViewController(
            ui::ViewController::create<DefaultNavigationController>(tabBar));
        for (int i = 0; i < 30; ++i) surface.advance(1.0 / 30);
        return surface.render();
    }
    // Where the lit dot of onboarding page `index` lies in the window, as the headless layout
    // of that page puts it (the dots sit above the title, whose height is the page's own).
    platform::Point onboardingDotCentre(int index) {
        ui::HeadlessSurface surface({.size = {390, 844}, .scale = 1});
        ui::WindowScene scene(surface.sharedWindow());
        OnboardingServices services{.defaults = platform::storage::UserDefaults::standard()};
        services.resourcePath = [](const std::string& name, const std::string& extension) {
            return std::optional<fs::path>(name + "." + extension);  // only laid out
        };
        auto model = std::make_shared<DefaultOnboardingViewModel>(
            DefaultOnboardingInfo::page(index, DefaultOnboardingInfo::pageCount, services), true);
        auto page = ui::ViewController::create<DefaultOnboardingVC>(model, services);
        scene.setRootViewController(page);
        surface.window().layoutIfNeeded();
        const auto dots = page->dotView()->stackView()->arrangedSubviews();
        if (index >= int(dots.size())) return {-1, -1};
        const auto& dot = dots[index];
        return dot->convertPointTo(dot->bounds().center(), nullptr);
    }
    // Whether the window shows onboarding page `index` (0-based) lit in its page dots: that
    // dot is (nearly) opaque white, which the dim dots never are, whatever the video under
    // them. A page fading in lights its dot at the end of the fade.
    bool showsPage(size_t index) {
        auto shot = screenshot();
        if (!shot || index >= dotCentres.size() || shot->bytesPerPixel() != 4) return false;
        const auto at = dotCentres[index];
        const int x = int(at.x);
        const int y = int(at.y);
        if (x < 0 || y < 0 || x >= shot->width() || y >= shot->height()) return false;
        const auto* pixel = shot->pixels().data() + (size_t(y) * shot->width() + x) * 4;
        lastDot = "dot at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                  std::to_string(pixel[0]) + " " + std::to_string(pixel[1]) + " " +
                  std::to_string(pixel[2]);
        return pixel[0] >= 240 && pixel[1] >= 240 && pixel[2] >= 240;
    }
    // Whether the window shows the tab bar: its bottom bar and its top bar as the headless
    // render draws them.
    bool showsTabBar(const platform::image::Image& expected) {
        auto shot = screenshot();
        if (!shot) return false;
        lastDifference = difference(*shot, expected, 844 - 34 - 49, 844);
        lastTopDifference = difference(*shot, expected, 0, 47 + 44);
        return lastDifference < 6 && lastTopDifference < 6;
    }

    test::StartupHome home;
    test::VirtualDisplay display{600, 1000};
    std::optional<test::ScopedEnvironment> displayVariable;
    test::ScopedEnvironment scale{"KORVANE_WINDOW_SCALE", "1"};
    test::ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
    // Without a window manager SDL focuses its new window itself and drops a click that it
    // handles within 10 ms of that focus. A slow start on a loaded machine handles both at
    // once, and the first "Next" would be lost; a person never clicks that fast.
    test::ScopedEnvironment clickThrough{"SDL_MOUSE_FOCUS_CLICKTHROUGH", "1"};
    std::vector<platform::Point> dotCentres;
    std::string lastDot;
    std::string window;
    std::string crop;
    double lastDifference = 255;
    double lastTopDifference = 255;
};

}  // namespace

TEST_F(WindowTest, TheFirstStartWalksThroughOnboardingToTheTabBarAndTheSecondOpensItAtOnce) {
    ASSERT_TRUE(display.ok()) << display.error();
    const auto expected = headlessTabBar();
    for (int page = 0; page < DefaultOnboardingInfo::pageCount; ++page) {
        dotCentres.push_back(onboardingDotCentre(page));
    }
    {
        test::ProgramRun app({});
        ASSERT_TRUE(findWindow()) << app.messages();
        for (int page = 1; page <= 3; ++page) {
            ASSERT_TRUE(test::waitUntil([&] {
                return test::analyticsEventCount("onboarding_screen_viewed") >= size_t(page);
            })) << "page "
                << page << "\n"
                << app.messages();
            // The page has faded in: its dot is lit in the window. One click on "Next".
            ASSERT_TRUE(test::waitUntil([&] { return showsPage(size_t(page - 1)); }))
                << "page " << page << " not shown: " << lastDot << "\n"
                << app.messages();
            click(195, 844 - 34 - 8 - 28);  // the middle of the "Next" button
        }
        EXPECT_TRUE(test::waitUntil([&] { return showsTabBar(expected); }))
            << "bottom " << lastDifference << " top " << lastTopDifference;
        EXPECT_EQ(test::analyticsEventCount("onboarding_screen_viewed"), 3u);
        // The pages played their videos (a video that cannot play is logged).
        EXPECT_EQ(app.messages().find("player: cannot play"), std::string::npos) << app.messages();
        app.signal(SIGTERM);  // what closing the window sends
        EXPECT_EQ(app.wait(), 0) << app.messages();
        EXPECT_EQ(test::analyticsEventCount("app_close"), 1u);
    }
    {
        window.clear();
        test::ProgramRun again({});
        ASSERT_TRUE(findWindow()) << again.messages();
        EXPECT_TRUE(test::waitUntil([&] { return showsTabBar(expected); }))
            << "bottom " << lastDifference << " top " << lastTopDifference;
        EXPECT_EQ(test::analyticsEventCount("onboarding_screen_viewed"), 3u);  // none this time
        again.signal(SIGTERM);
        EXPECT_EQ(again.wait(), 0) << again.messages();
    }
}

// Started on a display that cannot be opened, korvane says so and ends at once with status 1
// (never an invisible app on SDL's offscreen driver that runs on and on).
TEST(WindowApp, ADisplayThatCannotBeOpenedEndsTheAppAtOnceSayingSo) {
    test::StartupHome home;
    const struct {
        std::optional<std::string> x11;
        std::optional<std::string> wayland;
        std::string expected;
    } cases[] = {
        {":987", std::nullopt, "korvane: Cannot open the display :987: "},
        {std::nullopt, "korvane-gone-wayland-0",
         "korvane: Cannot open the display korvane-gone-wayland-0: "},
    };
    for (const auto& c : cases) {
        test::ProgramRun app({}, {{"DISPLAY", c.x11},
                                  {"WAYLAND_DISPLAY", c.wayland},
                                  {"SDL_VIDEODRIVER", std::nullopt}});
        ASSERT_TRUE(app.started());
        // Bounded well above a start-up's time; an app that runs unseen never ends by itself.
        EXPECT_EQ(app.wait(), 1) << app.messages();
        EXPECT_NE(app.messages().find(c.expected), std::string::npos) << app.messages();
    }
}
