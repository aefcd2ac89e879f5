#pragma once
// ProcessingViewController: the screen that follows a dance video's production. It shows a
// looping animated picture (one of "cat0"…"cat5", picked at random), the progress ring with
// its percentage in the "We generate a video" bubble, and the "Don’t close the app" bubble;
// its close button asks for confirmation in a bottom sheet. It carries out what its
// ProcessingViewModel publishes: the share screen when the production has finished (pushed
// on the navigation stack, else presented full screen with a cross-dissolve), back to the
// main tab bar on close, and the model's alerts (the close confirmation, a failed
// production's reason).
//
// The dance road's screen makers live here too, the seam between the screens:
//   makeProcessingScreen(model)  the preview hands the production it started to this screen;
//   makeShareScreen(analytics, movie)  this screen hands its finished production's own movie
//                                      to the share screen.
//
// Thread: main loop only. Make it with ViewController::create<ProcessingViewController>(...)
// or makeProcessingScreen(); the model is bound (and the production followed) in
// viewDidLoad.
//
//   auto processing = makeProcessingScreen(segue.processing);
//   navigationController()->pushViewController(processing, true);

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/analytics_view_controller.h"
#include "app/core/config.h"
#include "app/core/pe_analytics.h"
#include "app/screens/processing_view_model.h"
#include "platform/base/cancellable.h"
#include "platform/ui/screens/view_controller.h"

namespace platform::ui {
class AnimatedImageView;
class StackView;
}  // namespace platform::ui

namespace korvane {

class ProcessingBubbleView;
class SimpleBubbleView;
class ThemeButton;

class ProcessingViewController : public platform::ui::ViewController,
                                 public AnalyticsViewController {
  public:
    using ScreenPtr = std::shared_ptr<platform::ui::ViewController>;

    // What the screen leads to (the app's come from the composition root; tests put their
    // own in). An empty maker leads nowhere; without pickPicture the picture is random.
    struct Makers {
        // The share screen for the finished production, given the sharing analytics and the
        // production's own movie (none when it kept none).
        std::function<ScreenPtr(const PeAnalytics::Properties&,
                                const std::optional<std::filesystem::path>&)>
            shareScreen;
        // Leaves the road: back to the main tab bar of the screen's navigation stack.
        std::function<void(platform::ui::ViewController& from)> close;
        // Which of the six pictures shows: 0…5.
        std::function<int()> pickPicture;
    };

    static constexpr int pictureCount = 6;

    ProcessingViewController(std::shared_ptr<ProcessingViewModel> viewModel, Makers makers);
    ~ProcessingViewController() override;

    const std::shared_ptr<ProcessingViewModel>& viewModel() const { return viewModel_; }
    // The sharing analytics of the model.
    PeAnalytics::Properties analyticsParams() const override;

    const std::shared_ptr<ProcessingBubbleView>& processingBubbleView();
    const std::shared_ptr<SimpleBubbleView>& simpleBubbleView();
    const std::shared_ptr<platform::ui::StackView>& stackView();
    const std::shared_ptr<platform::ui::AnimatedImageView>& catImageView();
    const std::shared_ptr<ThemeButton>& closeButton();
    // The picture shown ("cat<n>"), once catImageView was made.
    std::optional<int> pictureIndex() const { return pictureIndex_; }

    // The close button's action: asks the model for the confirmation.
    void tapClose();

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    void bind();
    void layout();
    void navigate(ProcessingViewModel::SegueType segue);
    void segueRequested(const std::optional<ProcessingViewModel::SegueType>& segue);
    void alertChanged(const std::optional<Alert>& alert);
    void progressChanged(double progress);

    Config::UI ui_ = Config::shared().ui;
    std::shared_ptr<ProcessingViewModel> viewModel_;
    Makers makers_;
    platform::CancellableSet cancellable_;
    std::shared_ptr<ProcessingBubbleView> processingBubbleView_;
    std::shared_ptr<SimpleBubbleView> simpleBubbleView_;
    std::shared_ptr<platform::ui::StackView> stackView_;
    std::shared_ptr<platform::ui::AnimatedImageView> catImageView_;
    std::shared_ptr<ThemeButton> closeButton_;
    std::optional<int> pictureIndex_;
};

// The processing screen following the production the preview hands over.
std::shared_ptr<platform::ui::ViewController> makeProcessingScreen(
    std::shared_ptr<ProcessingViewModel> model, ProcessingViewController::Makers makers);

}  // namespace korvane
