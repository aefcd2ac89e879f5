#pragma once
// Alerts as screens show them. presentAlert shows an action-sheet Alert as the app's bottom
// sheet (BottomSheetAlertViewController inside a BSViewController, presented without
// animation: the sheet slides itself in) and an alert-style Alert as the system-style dialog
// (presented with animation). In both, a button's action runs only after the alert has gone;
// closing the sheet by its close button, the backdrop or a drag runs no action.
//
// BottomSheetAlertViewController: the title and the message over two full-width themed
// buttons, the secondary (first action) above the primary (second action, or an empty title
// that only closes the sheet). Main loop only.

#include <memory>

#include "app/core/alert.h"
#include "app/ui/bottom_sheet.h"

namespace platform::ui {
class StackView;
class ViewController;
}  // namespace platform::ui

namespace korvane {

class BottomSheetAlertViewController : public SheetWithTitlesChildViewController {
  public:
    explicit BottomSheetAlertViewController(Alert alert);

    const Alert& alert() const { return alert_; }
    const std::shared_ptr<ThemeButton>& firstButton();
    const std::shared_ptr<ThemeButton>& secondButton();
    const std::shared_ptr<platform::ui::StackView>& stackView();

    virtual void tapFirst();
    virtual void tapSecond();

  protected:
    void viewDidLoad() override;
    virtual void setupButtons();

  private:
    Alert alert_;
    std::shared_ptr<ThemeButton> firstButton_;
    std::shared_ptr<ThemeButton> secondButton_;
    std::shared_ptr<platform::ui::StackView> stackView_;
};

void presentAlert(const Alert& alert, platform::ui::ViewController& presenter);

}  // namespace korvane
