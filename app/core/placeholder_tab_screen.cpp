/*
 * Builds a placeholder tab root: a black view with one centred message label. On each appearance
 * it writes the localized title into the main tab bar's title view.
 */
#include "app/core/placeholder_tab_screen.h"

#include "app/core/tab_bar_controllers.h"
#include "app/ui/headings.h"
#include "app/ui/palette.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/text/localized_strings.h"

namespace korvane {

namespace ui = platform::ui;

void showTabTitle(ui::ViewController& screen, const std::string& title) {
    // Screens that are not hosted by a DefaultTabBarController are left untouched.
    if (auto* tabBar = dynamic_cast<DefaultTabBarController*>(screen.tabBarController())) {
        tabBar->titleView()->titleLabel()->setText(title);
    }
}

void PlaceholderTabScreen::loadView() {
    auto view = std::make_shared<ui::View>();
    view->setBackgroundColor(Palette::black());
    auto label = std::make_shared<ui::Label>();
    label->setText(message_);
    // White with its alpha replaced by 0.48, rather than one of the palette's resource colours.
    label->setTextColor(platform::Color::white().withAlpha(0.48f));
    label->setFont(ui::Font::system(17));
    label->setTextAlignment(ui::TextAlignment::center);
    label->setNumberOfLines(0);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->addSubview(label);
    // Centred vertically in the safe area and inset 32 points from each side edge.
    ui::LayoutConstraint::activate({
        label->centerYAnchor().constraintEqualTo(view->safeAreaLayoutGuide().centerYAnchor()),
        label->leadingAnchor().constraintEqualTo(view->leadingAnchor(), 32),
        label->trailingAnchor().constraintEqualTo(view->trailingAnchor(), -32),
    });
    setView(view);
}

void PlaceholderTabScreen::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Set on every appearance, since the tab bar's title view is shared by all tabs.
    showTabTitle(*this, ui::localized(titleKey_));
}

}  // namespace korvane
