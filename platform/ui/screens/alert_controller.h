#pragma once
// AlertController: the system-style alert dialog: a title, a message and one or two buttons
// on a rounded panel in the middle of a dimmed screen. Present it (it presents itself over
// the full screen, fading in); a tap on a button dismisses the dialog and, once it has gone,
// runs that action's handler. At most two actions: a third is refused. Styles: default
// (regular weight), cancel (semibold), destructive (red). Main loop only.
//
//   auto alert = ViewController::create<AlertController>("Delete?", "It cannot be undone.");
//   alert->addAction({"Cancel", AlertAction::Style::cancel, {}});
//   alert->addAction({"Delete", AlertAction::Style::destructive, [weak] { ... }});
//   presenter->present(alert, true);

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/screens/view_controller.h"

namespace platform::ui {

class Button;
class Label;

struct AlertAction {
    enum class Style { defaultStyle, cancel, destructive };

    std::optional<std::string> title;
    Style style = Style::defaultStyle;
    std::function<void()> handler;
};

class AlertController : public ViewController {
  public:
    static constexpr size_t maximumActions = 2;

    AlertController(std::optional<std::string> title, std::optional<std::string> message);

    const std::optional<std::string>& alertTitle() const { return title_; }
    const std::optional<std::string>& message() const { return message_; }
    const std::vector<AlertAction>& actions() const { return actions_; }
    // False (and nothing added) past the second action or once the view has loaded.
    bool addAction(AlertAction action);

    // The buttons, in the actions' order, once the view has loaded.
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    // Taps the button of action `index` (the window host and tests go through the button).
    void tapAction(size_t index);

  protected:
    void viewDidLoad() override;

  private:
    std::optional<std::string> title_;
    std::optional<std::string> message_;
    std::vector<AlertAction> actions_;
    std::vector<std::shared_ptr<Button>> buttons_;
    bool tapped_ = false;
};

}  // namespace platform::ui
