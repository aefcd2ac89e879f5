#pragma once
// PlaceholderTabScreen: a tab's root while its real screen is not part of the app: the tab's
// title in the tab bar's title view and a short line in the middle. Main loop only.

#include <string>

#include "app/core/analytics_view_controller.h"
#include "platform/ui/screens/view_controller.h"

namespace korvane {

class PlaceholderTabScreen : public platform::ui::ViewController, public AnalyticsViewController {
  public:
    // `titleKey` is localized for the title; `message` is shown as it is.
    PlaceholderTabScreen(std::string titleKey, std::string message)
        : titleKey_(std::move(titleKey)), message_(std::move(message)) {}

  protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

  private:
    std::string titleKey_;
    std::string message_;
};

// Writes `title` into the main tab bar's title view when `screen` is one of its tabs.
void showTabTitle(platform::ui::ViewController& screen, const std::string& title);

}  // namespace korvane
