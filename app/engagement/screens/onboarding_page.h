#pragma once
// DefaultOnboardingVC: one onboarding page. The video fills the screen from its top down to
// the button's top; a fade from clear to "black" lifts the page dots, the two-line title and
// the large "Next" button off it; below the button the screen is "black". On pages with a
// sound control a tap anywhere on the video area toggles the shared mute choice.
//
// The page's view model drives it: `startPlayback` true plays the page's video in a new
// looping player (muted per the shared choice), false stops it and lets the player go;
// `goNext` asks the delegate to advance; `isOnboardingVideoMuted` sets the sound control's
// icon, the mute of the next player and that of the one playing. The video's view is a plain
// subview of the page (the video controller is not a child screen).
// The page plays while it is on screen: it sets startPlayback when about to appear and
// clears it when it has disappeared, and sends "onboarding_screen_viewed" on each appearance.
//
// Main loop only. Make it with ViewController::create<DefaultOnboardingVC>(model, services).

#include <memory>
#include <string>

#include "app/core/config.h"
#include "app/engagement/screens/onboarding.h"
#include "app/ui/sound_control_view.h"

namespace platform::ui {
class Label;
class View;
class GradientView;
class StackView;
}  // namespace platform::ui

namespace korvane {

class DottedView;
class ThemeButton;
class VideoViewController;

class DefaultOnboardingVC : public NextViewController, public SoundControlDelegate {
  public:
    DefaultOnboardingVC(std::shared_ptr<DefaultOnboardingViewModel> viewModel,
                        OnboardingServices services);
    ~DefaultOnboardingVC() override;

    std::string screenName() const override { return viewModel_->screenName; }
    platform::ui::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::ui::StatusBarStyle::lightContent;
    }
    const std::shared_ptr<DefaultOnboardingViewModel>& viewModel() const { return viewModel_; }

    void tapMain();
    // A tap on the sound control (anywhere on the video): flips the shared mute choice.
    void soundControlTapped(SoundControlProtocol& control) override;

    const std::shared_ptr<ThemeButton>& mainButton();
    // The kit's mute control over the video area; hidden on pages without sound.
    const std::shared_ptr<SoundControlView>& soundView();
    const std::shared_ptr<platform::ui::Label>& titleLabel();
    // The kit's page dots: `count` dots, the page's own lit.
    const std::shared_ptr<DottedView>& dotView();
    // The page's video, filling its view (aspect fill).
    const std::shared_ptr<VideoViewController>& videoPreview();

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    virtual void bindViewModel();
    virtual void setupLayout();

  private:
    // The view model's outputs, on the main loop.
    void goNextChanged(bool go);
    void videoMutedChanged(bool muted);
    void playbackChanged(const std::optional<bool>& start);

    const Config::UI configUI_;
    std::shared_ptr<DefaultOnboardingViewModel> viewModel_;
    OnboardingServices services_;
    platform::CancellableSet cancellable_;
    std::shared_ptr<SoundControlView> soundView_;
    std::shared_ptr<VideoViewController> videoPreview_;
    std::shared_ptr<ThemeButton> mainButton_;
    std::shared_ptr<platform::ui::View> buttonBackView_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::GradientView> gradientView_;
    std::shared_ptr<DottedView> dotView_;
};

}  // namespace korvane
