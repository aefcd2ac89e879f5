// The screens the shell shows: the roots of the three tabs and what the navigator opens
// (fromRegistry, from_registry.h).
#include "app/avatars/avatars_view_model.h"
#include "app/avatars/screens/avatars_view_controller.h"
#include "app/capture/screens/create_avatar_view_controller.h"
#include "app/capture/screens/tutorial_view_controller.h"
#include "app/composition/from_registry.h"
#include "app/composition/service_locator.h"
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
using ScreenPtr = std::shared_ptr<ui::ViewController>;

namespace {

// Handed to the tab list as a plain function; each call builds a new dance screen and view model
// from freshly filled services.
ScreenPtr makeDanceTabRoot() {
    return ui::ViewController::create<DanceViewController>(
        DanceViewModel::make(fromRegistry<DanceViewModel::Services>()),
        fromRegistry<DanceViewController::Services>());
}

// Opened as a tab with no analytics properties, unlike the afterPreview library that the preview
// opens.
ScreenPtr makeAvatarsTabRoot() {
    return ui::ViewController::create<AvatarsViewController>(
        AvatarsViewModel::make(AvatarsViewModel::Screen::tabBar, {},
                               fromRegistry<AvatarsViewModel::Services>()),
        fromRegistry<AvatarsViewController::Services>());
}

ScreenPtr makeSettingsTabRoot() {
    return ui::ViewController::create<SettingsViewController>(
        fromRegistry<SettingsViewController::Services>());
}

}  // namespace

// Both links are read from settings with the empty text as fallback, so a missing key gives an
// empty product or partner address rather than an error.
template <>
SettingsViewController::Services fromRegistry<SettingsViewController::Services>() {
    SettingsViewController::Services services;
    // The items generator is held as a shared const object, built from the product site's link
    // items and its own filled services.
    services.generator = std::make_shared<const ItemsGenerator>(
        ItemsGenerator::defaultLinkItems(Settings::shared().textOr("/links/productSite", "")),
        fromRegistry<ItemsGenerator::Services>());
    // openWeb reaches the coordinator through the registry when it is called, not when these
    // services are filled.
    services.openWeb = [](ui::ViewController& from, const std::string& address) {
        ServiceLocator::shared().coordinator()->openWeb(from, address);
    };
    services.addressOpener = std::make_shared<platform::system::XdgAddressOpener>();
    services.partnerSite = Settings::shared().textOr("/links/partnerSite", "");
    services.pasteboard = std::make_shared<ui::SdlPasteboard>();
    services.shortVersion = BundleInfo::shortVersion();
    services.buildVersion = BundleInfo::buildVersion();
    services.isDevelopmentInstall = BundleInfo::isSandboxReceipt();
    return services;
}

template <>
VCCoordinator::Makers fromRegistry<VCCoordinator::Makers>() {
    VCCoordinator::Makers makers;
    // Each call to the tab bar maker builds a new tab bar controller from the default tab list and
    // the three root makers.
    makers.tabBar = [] {
        return ui::ViewController::create<DefaultTabBarController>(
            TabItem::defaultTabs(makeDanceTabRoot, makeAvatarsTabRoot, makeSettingsTabRoot));
    };
    // The kit's web page screen: it hands the address to the desktop's browser and shows it.
    makers.webScreen = [](const std::string& address) -> ScreenPtr {
        // Each web screen gets its own address opener and pasteboard; the address is set after
        // creation, and the page is returned as a generic screen.
        auto page = ui::ViewController::create<WebViewController>(
            std::make_shared<platform::system::XdgAddressOpener>(),
            std::make_shared<ui::SdlPasteboard>());
        page->setUrl(address);
        return page;
    };
    makers.tutorial = []() -> ScreenPtr {
        return ui::ViewController::create<TutorialViewController>(
            TutorialProgress::Clock{}, []() -> ScreenPtr {
                return ui::ViewController::create<CreateAvatarViewController>(
                    fromRegistry<CreateAvatarViewController::Services>());
            });
    };
    return makers;
}

}  // namespace korvane
