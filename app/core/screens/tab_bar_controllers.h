#pragma once
// The app's tab bars.
//
// BaseTabBarController: a tab bar in the app's colours, the bar "black" and the selected tab
// "primary" (a missing named colour stops the process).
//
// DefaultTabBarController: the main tab bar. It builds its tabs from its factories (by
// default the dance, avatar and settings tabs, in that order), always allows a tab to be
// selected, and shows `titleView` as the left item of its navigation bar with no centred
// title; each tab's screen writes its own title into titleView's label when it appears.
//
// Make them with ViewController::create<...>(). Main loop only.

#include <memory>
#include <string>
#include <vector>

#include "app/core/analytics_view_controller.h"
#include "platform/ui/screens/tab_bar_controller.h"

namespace korvane {

class TabFactory;
class TitleView;

class BaseTabBarController : public platform::ui::TabBarController {
  protected:
    void viewDidLoad() override;
};

class DefaultTabBarController : public BaseTabBarController, public AnalyticsViewController {
  public:
    explicit DefaultTabBarController(std::vector<std::shared_ptr<const TabFactory>> tabs);

    const std::shared_ptr<TitleView>& titleView() const { return titleView_; }
    // Whether a tap may select `controller`: always.
    bool shouldSelect(platform::ui::ViewController& controller) const;

  protected:
    void viewDidLoad() override;

  private:
    std::vector<std::shared_ptr<const TabFactory>> tabs_;
    std::shared_ptr<TitleView> titleView_;
};

// Writes `title` into the main tab bar's title view when `screen` is one of its tabs.
void showTabTitle(platform::ui::ViewController& screen, const std::string& title);

}  // namespace korvane
