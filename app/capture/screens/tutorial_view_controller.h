#pragma once
// TutorialViewController: the scanning tutorial: a full-screen looping video of how to take the
// avatar photos ("scanning_tutorial.mp4" from the resources) with one button at the bottom. The
// button reports how long the user watched and moves on to the create-avatar screen in the same
// navigation controller; the "alreadyShowTutorial" flag is set only once that screen was pushed.
// The video plays while the screen shows and again after each return to the foreground.
// Main loop only.

#include <memory>

#include "app/capture/tutorial_progress.h"
#include "app/core/analytics_view_controller.h"
#include "platform/base/cancellable.h"
#include "platform/ui/screens/view_controller.h"

namespace korvane {

class ThemeButton;
class VideoViewController;

class TutorialViewController : public platform::ui::ViewController, public AnalyticsViewController {
  public:
    // What the button pushes: the app's create-avatar screen (from the composition root); the
    // button does nothing without one.
    using CaptureFactory = std::function<std::shared_ptr<platform::ui::ViewController>()>;

    explicit TutorialViewController(TutorialProgress::Clock clock = {},
                                    CaptureFactory makeCapture = {});
    ~TutorialViewController() override;

    const std::shared_ptr<VideoViewController>& videoPreview();
    const std::shared_ptr<ThemeButton>& mainButton();
    // The button's action.
    void goToCapture();

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    void layout();
    void enteredForeground();

    TutorialProgress progress_;
    CaptureFactory makeCapture_;
    std::shared_ptr<VideoViewController> videoPreview_;
    std::shared_ptr<ThemeButton> mainButton_;
    platform::Cancellable foregroundObservation_;
};

}  // namespace korvane
