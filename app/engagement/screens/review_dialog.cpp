#include "app/engagement/screens/review_dialog.h"

#include "platform/ui/screens/alert_controller.h"
#include "platform/ui/text/localized_strings.h"

namespace korvane {

namespace ui = platform::ui;

std::shared_ptr<ui::ViewController> topMostViewController(
    const std::shared_ptr<ui::ViewController>& root) {
    auto current = root;
    while (current) {
        auto presented = current->presentedViewController();
        if (!presented) break;
        current = presented;
    }
    return current;
}

void DialogReviewPrompter::requestReview() {
    auto top = topMost_ ? topMost_() : nullptr;
    if (!top) return;
    auto dialog = ui::ViewController::create<ui::AlertController>(
        ui::localized("ratingPromptTitle"), ui::localized("ratingPromptMessage"));
    dialog->addAction({ui::localized("ratingPromptNotNow"), ui::AlertAction::Style::cancel, {}});
    dialog->addAction(
        {ui::localized("ratingPromptRate"), ui::AlertAction::Style::defaultStyle, {}});
    top->present(dialog, true);
}

}  // namespace korvane
