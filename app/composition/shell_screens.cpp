// The screens the shell shows: the roots of the three tabs and what the navigator opens.
#include "app/avatars/avatars_view_model.h"
#include "app/avatars/screens/avatars_view_controller.h"
#include "app/capture/screens/tutorial_view_controller.h"
#include "app/core/bundle_info.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/core/screens/tab_items.h"
#include "app/core/screens/vc_coordinator.h"
#include "app/core/settings.h"
#include "app/engagement/screens/settings_view_controller.h"
#include "app/engagement/settings_generators.h"
#include "app/screens/dance_view_controller.h"
#include "app/ui/web_view_controller.h"
#include "platform/system/address_opener.h"
#include "platform/ui/host/pasteboard.h"
#include "platform/ui/screens/view_controller.h"

namespace korvane {

namespace ui = platform::ui;

std::shared_ptr<ui::ViewController> makeDanceTabRoot() {
    return ui::ViewController::create<DanceViewController>(
        DanceViewModel::make(), DanceViewController::Services::fromApp());
}

std::shared_ptr<ui::ViewController> makeAvatarsTabRoot() {
    return ui::ViewController::create<AvatarsViewController>(
        AvatarsViewModel::make(AvatarsViewModel::Screen::tabBar, {}));
}

std::shared_ptr<ui::ViewController> makeSettingsTabRoot() {
    auto generator = std::make_shared<const ItemsGenerator>(
        ItemsGenerator::defaultLinkItems(Settings::shared().textOr("/links/productSite", "")),
        ItemsGenerator::Services::fromApp());
    return ui::ViewController::create<SettingsViewController>(
        SettingsViewController::Services::fromApp(generator));
}

SettingsViewController::Services SettingsViewController::Services::fromApp(
    std::shared_ptr<const SettingsItemGenerator> generator) {
    Services services;
    services.generator = std::move(generator);
    services.openWeb = [](ui::ViewController& from, const std::string& address) {
        VCCoordinator::shared().openWeb(from, address);
    };
    services.addressOpener = std::make_shared<platform::system::XdgAddressOpener>();
    services.partnerSite = Settings::shared().textOr("/links/partnerSite", "");
    services.pasteboard = std::make_shared<ui::SdlPasteboard>();
    services.shortVersion = BundleInfo::shortVersion();
    services.buildVersion = BundleInfo::buildVersion();
    services.isDevelopmentInstall = BundleInfo::isSandboxReceipt();
    return services;
}

VCCoordinator::Makers VCCoordinator::Makers::app() {
    Makers makers;
    makers.tabBar = [] { return ui::ViewController::create<DefaultTabBarController>(); };
    // The kit's web page screen: it hands the address to the desktop's browser and shows it.
    makers.webScreen = [](const std::string& address) -> ScreenPtr {
        auto page = ui::ViewController::create<WebViewController>(
            std::make_shared<platform::system::XdgAddressOpener>(),
            std::make_shared<ui::SdlPasteboard>());
        page->setUrl(address);
        return page;
    };
    makers.tutorial = []() -> ScreenPtr {
        return ui::ViewController::create<TutorialViewController>();
    };
    return makers;
}

}  // namespace korvane
