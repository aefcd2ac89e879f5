// render-shell-screens FOLDER: draws the app's shell screens headless at 2x into FOLDER as
// PNG — the three onboarding pages, the tab bar on each tab and the developer menu — so a
// person can look at them. Runs on a temporary home.
#include <chrono>
#include <iostream>
#include <thread>

#include "app/composition/from_registry.h"
#include "app/composition/service_locator.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/core/screens/vc_coordinator.h"
#include "app/engagement/screens/onboarding.h"
#include "app/engagement/screens/onboarding_page.h"
#include "app/engagement/screens/settings_view_controller.h"
#include "app/engagement/settings_generators.h"
#include "app/ui/headings.h"
#include "app/ui/theme_button.h"
#include "app/ui/video_view_controller.h"
#include "platform/dispatch/main_loop.h"
#include "platform/image/image.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/bundle.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/media/player.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "tests/support/startup_home.h"

namespace ui = platform::ui;
using namespace korvane;

namespace {

void settle(ui::HeadlessSurface& surface, double seconds = 1) {
    for (double t = 0; t < seconds; t += 1.0 / 30) {
        surface.advance(1.0 / 30);
        platform::dispatch::main().drain();
    }
}

// Draws the window as it is now and writes it (writePNG alone keeps the first picture).
void writeScreen(ui::HeadlessSurface& surface, const std::filesystem::path& path) {
    (void)surface.render();
    (void)surface.writePNG(path);
}

// Runs the main loop until the page's video shows a picture from a little way in (the player
// decodes on its own thread, on the real clock), for at most a few seconds.
void waitForVideo(ui::HeadlessSurface& surface, DefaultOnboardingVC& page) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        const auto& player = page.videoPreview()->mainPlayer;
        if (player && player->frameCount() > 15) return;
        platform::dispatch::main().drain();
        surface.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::shared_ptr<ui::ViewController> top(std::shared_ptr<ui::ViewController> current) {
    while (current && current->presentedViewController())
        current = current->presentedViewController();
    return current;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: render-shell-screens FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    platform::dispatch::main();
    korvane::test::StartupHome home;

    {
        ui::HeadlessSurface surface;
        ui::WindowScene scene(surface.sharedWindow());
        auto host = ui::ViewController::create<OnboardingVC>(ServiceLocator::shared().onboarding());
        scene.setRootViewController(host);
        settle(surface);
        for (int page = 0; page < 3; ++page) {
            auto shown = top(host);
            if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(shown)) {
                shown = navigation->topViewController();
            }
            auto onboardingPage = std::dynamic_pointer_cast<DefaultOnboardingVC>(shown);
            if (!onboardingPage) break;
            waitForVideo(surface, *onboardingPage);
            writeScreen(surface, folder / ("onboarding_" + std::to_string(page) + ".png"));
            if (page < 2) {
                onboardingPage->tapMain();
                settle(surface);
            }
        }
    }
    {
        (void)platform::storage::UserDefaults::standard().set("alreradyPastOnboarding", true);
        // A development install, so that settings lists "Debug" and the menu can be drawn.
        platform::system::Bundle::main().setAppStoreReceiptURL("/StoreKit/sandboxReceipt");
        ui::HeadlessSurface surface;
        ui::WindowScene scene(surface.sharedWindow());
        auto tabBar = ServiceLocator::shared().coordinator()->makers().tabBar();
        auto navigation = ui::ViewController::create<DefaultNavigationController>(tabBar);
        scene.setRootViewController(navigation);
        settle(surface);
        const char* names[] = {"tab_dances", "tab_avatars", "tab_settings"};
        for (size_t tab = 0; tab < 3; ++tab) {
            tabBar->tapTab(tab);
            settle(surface);
            writeScreen(surface, folder / (std::string(names[tab]) + ".png"));
        }
        if (auto settings = std::dynamic_pointer_cast<SettingsViewController>(
                tabBar->selectedViewController())) {
            const auto rows = settings->rows();
            if (!rows.empty() && rows.back().displayTitle() == "Debug") {
                settings->didSelectItem(*settings->collectionView(),
                                        {0, static_cast<int>(rows.size()) - 1});
                settle(surface);
                writeScreen(surface, folder / "developer_menu.png");
            }
        }
    }
    std::cout << folder.string() << "\n";
    return 0;
}
