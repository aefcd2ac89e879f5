/*
 * Walks from the root screen along what each screen presents to find the top-most one, then
 * presents the rating dialog over it with animation. A null root skips the walk and is returned as
 * it is.
 */
#include "app/engagement/screens/review_dialog.h"

#include "platform/system/localized_strings.h"
#include "platform/ui/screens/alert_controller.h"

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
    // Nothing is shown when no lookup is set or the lookup finds no screen.
    auto top = topMost_ ? topMost_() : nullptr;
    if (!top) return;
    auto dialog = ui::ViewController::create<ui::AlertController>(
        platform::system::localized("ratingPromptTitle"),
        platform::system::localized("ratingPromptMessage"));
    dialog->addAction(
        {platform::system::localized("ratingPromptNotNow"), ui::AlertAction::Style::cancel, {}});
    dialog->addAction({platform::system::localized("ratingPromptRate"),
                       ui::AlertAction::Style::defaultStyle,
                       {}});
    top->present(dialog, true);
}

}  // namespace korvane
