#pragma once
// DialogReviewPrompter: the rating question as a small dialog of the app's own, "Enjoying
// Korvane?" with "Not now" and "Rate Korvane", shown over the top-most screen. There is no
// store to send a rating to: either answer closes the dialog and nothing is recorded, as the
// app learns nothing of what the person answers. No screen (nothing on top), no dialog.
// Main loop only.

#include <functional>
#include <memory>

#include "app/engagement/rate_manager.h"

namespace platform::ui {
class ViewController;
}

namespace korvane {

class DialogReviewPrompter : public ReviewPrompter {
  public:
    using TopMost = std::function<std::shared_ptr<platform::ui::ViewController>()>;
    explicit DialogReviewPrompter(TopMost topMost) : topMost_(std::move(topMost)) {}

    void requestReview() override;

  private:
    TopMost topMost_;
};

// The root screen followed through what each one presents, to the last; none without a root.
std::shared_ptr<platform::ui::ViewController> topMostViewController(
    const std::shared_ptr<platform::ui::ViewController>& root);

}  // namespace korvane
