// ctest-label: avatar-screens
// The scanning tutorial in a headless window: its video plays, the button pushes the capture
// screen and marks the tutorial as seen. Set KORVANE_UI_PNG_DIR to keep the picture.
#include <gtest/gtest.h>

#include "../../ui/ui_fixture.h"
#include "app/capture/screens/tutorial_view_controller.h"
#include "app/ui/theme_button.h"
#include "app/ui/video_view_controller.h"
#include "platform/cloud/analytics_services.h"
#include "platform/dispatch/main_loop.h"
#include "platform/image/image.h"
#include "platform/ui/media/player_view.h"
#include "platform/ui/screens/navigation_controller.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

TEST(TutorialScreen, TheButtonPushesTheCaptureAndMarksTheTutorialSeen) {
    test::TempHome home;
    test::UiFixture ui;
    auto analytics = std::make_shared<platform::cloud::MemorySink>();
    platform::cloud::Analytics::shared().setSink(analytics);
    auto now = std::chrono::steady_clock::time_point{};
    auto pushed = platform::ui::ViewController::create<platform::ui::ViewController>();
    auto tutorial = platform::ui::ViewController::create<TutorialViewController>(
        [&] { return now; }, [&] { return pushed; });
    auto navigation =
        platform::ui::ViewController::create<platform::ui::NavigationController>(tutorial);
    ui.root->present(navigation, false);
    for (int i = 0; i < 6; ++i) {
        platform::dispatch::main().drain();
        ui.run(0.25);
    }
    EXPECT_FALSE(tutorial->videoPreview()->isStopped);
    // The video fills the screen behind the button, cropped rather than framed in black.
    EXPECT_EQ(tutorial->videoPreview()->mainVideoPlayerView()->videoGravity(),
              platform::ui::VideoGravity::resizeAspectFill);
    ui.surface.render();
    if (const char* out = std::getenv("KORVANE_UI_PNG_DIR")) {
        (void)ui.surface.writePNG(fs::path(out) / "tutorial.png");
    }
    now += 7s;
    ui.tap(*tutorial->mainButton());
    ui.run(0.5);
    EXPECT_EQ(navigation->topViewController().get(), pushed.get());
    EXPECT_TRUE(TutorialProgress::alreadyShown());
    bool logged = false;
    for (const auto& record : analytics->records("event")) {
        if (record["name"] == "tutorial_skipped") logged = record["parameters"]["time_past"] == 7;
    }
    EXPECT_TRUE(logged);
    platform::cloud::Analytics::shared().setSink(nullptr);
}

}  // namespace
