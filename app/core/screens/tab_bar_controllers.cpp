/*
 * Builds the app's tab bar. Each TabFactory makes a tab's root controller with its localized title
 * and its normal and active icons. DefaultTabBarController creates all of these when its view
 * loads and puts a shared title view at the left of its navigation item. Selecting a tab then
 * rewrites that title from the chosen tab's item.
 */
#include "app/core/screens/tab_bar_controllers.h"

#include "app/core/palette.h"
#include "app/core/screens/tab_items.h"
#include "app/ui/headings.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/assets.h"

namespace korvane {

namespace ui = platform::ui;

// MARK: tab items

std::shared_ptr<ui::ViewController> TabFactory::makeViewController() const {
    auto controller = makeRoot_();
    // Both images must exist: a missing one stops the process with the catalogue's message.
    ui::Image normal = ui::namedImage("picTab" + iconName_ + "Normal");
    // An icon name X loads picTabXNormal and picTabXActive.
    ui::Image active = ui::namedImage("picTab" + iconName_ + "Active");
    controller->setTabBarItem({platform::system::localized(title_), normal, active});
    return controller;
}

std::vector<std::shared_ptr<const TabFactory>> TabItem::defaultTabs(
    TabFactory::RootMaker dance, TabFactory::RootMaker avatars, TabFactory::RootMaker settings) {
    // Tab order is fixed: dance, avatars, settings.
    return {std::make_shared<TabItem::Dance>(std::move(dance)),
            std::make_shared<TabItem::Avatars>(std::move(avatars)),
            std::make_shared<TabItem::Settings>(std::move(settings))};
}

// MARK: tab bars

void BaseTabBarController::viewDidLoad() {
    TabBarController::viewDidLoad();
    setBarBackgroundColor(Palette::black());
    setTintColor(Palette::primary());
}

DefaultTabBarController::DefaultTabBarController(
    std::vector<std::shared_ptr<const TabFactory>> tabs)
    : tabs_(std::move(tabs)), titleView_(TitleView::create()) {}

bool DefaultTabBarController::shouldSelect(ui::ViewController&) const {
    return true;
}

void DefaultTabBarController::viewDidLoad() {
    BaseTabBarController::viewDidLoad();
    // The delegate lambdas capture this, so they are valid only while this controller lives; every
    // tab may be selected.
    delegate.shouldSelect = [this](ui::TabBarController&, ui::ViewController& controller) {
        return shouldSelect(controller);
    };
    // The large title on the left names the tab the user chose.
    delegate.didSelect = [this](ui::TabBarController&, ui::ViewController& controller) {
        titleView_->titleLabel()->setText(controller.tabBarItem().title);
    };
    std::vector<std::shared_ptr<ui::ViewController>> controllers;
    // Roots are made here, in tab order, when the view loads.
    for (const auto& tab : tabs_) controllers.push_back(tab->makeViewController());
    navigationItem().leftBarButtonItem = ui::BarButtonItem{.customView = titleView_};
    // An empty view in the middle: no centred title.
    navigationItem().titleView = std::make_shared<ui::View>();
    setViewControllers(std::move(controllers));
}

void showTabTitle(platform::ui::ViewController& screen, const std::string& title) {
    // Does nothing for a screen that has no tab bar or whose tab bar is not a
    // DefaultTabBarController.
    if (auto* tabBar = dynamic_cast<DefaultTabBarController*>(screen.tabBarController())) {
        tabBar->titleView()->titleLabel()->setText(title);
    }
}

}  // namespace korvane
