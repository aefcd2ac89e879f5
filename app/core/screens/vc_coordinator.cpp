/*
 * Carries out shared screen moves using the makers given at construction. Each method returns
 * without doing anything when the maker it needs is empty. Otherwise it wraps or routes the made
 * screen and presents or pushes it from the caller's screen.
 */
#include "app/core/screens/vc_coordinator.h"

#include "app/core/screens/tab_bar_controllers.h"
#include "app/ui/headings.h"
#include "platform/ui/screens/navigation_controller.h"

namespace korvane {

namespace ui = platform::ui;

void VCCoordinator::presentMainTabBar(
    ui::ViewController& from,
    std::function<void(const std::shared_ptr<DefaultTabBarController>&)> completion) {
    // With no tabBar maker nothing is presented, and the completion is never called.
    if (!makers_.tabBar) return;
    auto tabBar = makers_.tabBar();
    auto navigation = ui::ViewController::create<DefaultNavigationController>(tabBar);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    // The lambda keeps its own shared_ptr to the tab bar, so the completion still receives it
    // after the local has gone out of scope.
    from.present(navigation, false, [tabBar, completion = std::move(completion)] {
        if (completion) completion(tabBar);
    });
}

void VCCoordinator::openWeb(ui::ViewController& from, const std::string& address) {
    if (!makers_.webScreen) return;
    auto web = makers_.webScreen(address);
    // A maker may decline an address by returning null; then nothing is shown.
    if (!web) return;
    if (auto* navigation = from.navigationController()) {
        navigation->pushViewController(web, true);
    } else {
        from.present(web, true);
    }
}

void VCCoordinator::presentTutorial(ui::ViewController& from) {
    if (!makers_.tutorial) return;
    auto navigation = ui::ViewController::create<DefaultNavigationController>(makers_.tutorial());
    navigation->setModalTransitionStyle(ui::ModalTransitionStyle::crossDissolve);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    navigation->setNavigationBarHidden(true, false);
    from.present(navigation, true);
}

void VCCoordinator::popToTabBar(ui::ViewController& from) {
    auto* navigation = from.navigationController();
    if (!navigation) return;
    // The search starts at the bottom of the stack; popping to it leaves the tab bar on top.
    if (auto tabBar = navigation->first<DefaultTabBarController>()) {
        navigation->popToViewController(tabBar, true);
    }
}

}  // namespace korvane
