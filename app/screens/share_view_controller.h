#pragma once
// ShareViewController: the last screen of the dance road. It plays the finished movie in a
// loop (muted until the screen is visible, then with the person's sound choice), saves the
// movie to the photo library as soon as it has loaded and then slides in the "saved"
// confirmation beside the share button (a refused or failed save shows an alert), offers the
// share panel from that button, and closes back to the dance catalogue, or the main tab bar
// when the catalogue is not in the stack.
//
// FullVideoContentView: the video with the kit's mute control over all of it; a tap anywhere
// on the video toggles the sound, and the control flashes the new state's icon (0.3 s in,
// 0.3 s out). ShareCommandView: the bottom panel with the share button and the saved
// confirmation (two states; it never goes back). The share panel's "Open folder" and "Copy
// file path" go through the opener and pasteboard the screen is given.
//
// Main loop only; make it with ViewController::create<ShareViewController>(model[, services]).

#include <filesystem>
#include <memory>
#include <optional>

#include "app/core/alert.h"
#include "app/core/analytics_view_controller.h"
#include "app/core/config.h"
#include "app/screens/share_view_model.h"
#include "app/screens/video_sharing.h"
#include "app/ui/share_sheet.h"
#include "app/ui/sound_control_view.h"
#include "platform/base/cancellable.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/screens/view_controller.h"
#include "platform/ui/view/view.h"

namespace platform::system {
class FolderOpener;
}

namespace platform::ui {
class BlurEffectView;
class Label;
class Pasteboard;
}  // namespace platform::ui

namespace korvane {

class ShareViewModel;
class SoundControlViewNew;
class ThemeButton;
class VideoViewController;

// The video and, over all of it, the mute control.
class FullVideoContentView : public platform::ui::View {
  public:
    FullVideoContentView(std::shared_ptr<VideoViewController> vc, bool roundedCorners);
    const std::shared_ptr<platform::ui::View>& videoView() const { return videoView_; }
    // The mute control over the whole video; its delegate hears the taps.
    const std::shared_ptr<SoundControlViewNew>& soundView() const { return soundView_; }
    // Rounded corners on a screen with a bottom safe area, square ones elsewhere. Set again
    // from the window the view is shown in.
    void setHasBottomSafeArea(bool hasBottomSafeArea);

  protected:
    void didMoveToWindow() override;

  private:
    Config::UI ui_ = Config::shared().ui;
    std::shared_ptr<VideoViewController> vc_;
    std::shared_ptr<platform::ui::View> videoView_;
    std::shared_ptr<SoundControlViewNew> soundView_;
};

// The bottom panel: the share button, and the saved confirmation once the save completed.
class ShareCommandView : public platform::ui::View {
    // Only create() makes one: it binds the controls' actions once a shared_ptr owns it.
    struct Key {
        explicit Key() = default;
    };

  public:
    // Binds the share button to the view.
    static std::shared_ptr<ShareCommandView> create(bool hasBottomSafeArea);
    ShareCommandView(Key, bool hasBottomSafeArea);
    const std::shared_ptr<ThemeButton>& shareButton() const { return shareButton_; }
    const std::shared_ptr<platform::ui::View>& successSavedView() const {
        return successSavedView_;
    }
    bool isShowingSaved() const { return showingSaved_; }
    // Moves to the saved state (true) or back (false); lays out at once, inside the
    // caller's animation.
    void showSuccessSaved(bool saved);
    // Without a bottom safe area the blur shows with a 12-point margin inside; with one the
    // panel is bare. Set again from the window the view is shown in.
    void setHasBottomSafeArea(bool hasBottomSafeArea);
    bool isBlurShown() const;
    std::function<void()> onShare;

  protected:
    void didMoveToWindow() override;

  private:
    void tapShare();

    std::shared_ptr<platform::ui::BlurEffectView> blurView_;
    std::shared_ptr<platform::ui::View> mainView_;
    std::vector<platform::ui::LayoutConstraintPtr> mainViewEdges_;
    std::shared_ptr<ThemeButton> shareButton_;
    std::shared_ptr<platform::ui::View> successSavedView_;
    platform::ui::LayoutConstraintPtr shareButtonDefaultAnchor_;
    platform::ui::LayoutConstraintPtr successSavedDefaultAnchor_;
    bool showingSaved_ = false;
};

class ShareViewController : public platform::ui::ViewController,
                            public AnalyticsViewController,
                            public SoundControlDelegate {
  public:
    // The share panel's services (what its activities use besides the photo library), and the
    // rating prompt the model asks for once the screen is visible (the app's RateManager).
    struct Services : ShareSheetServices {
        std::function<void()> askForRate;
    };

    ShareViewController(std::shared_ptr<ShareViewModel> viewModel, Services services);
    ~ShareViewController() override;

    const std::shared_ptr<ShareViewModel>& viewModel() const { return viewModel_; }
    PeAnalytics::Properties analyticsParams() const override;
    const std::shared_ptr<VideoViewController>& videoVC() const { return videoVC_; }
    const std::shared_ptr<ShareCommandView>& shareCommandView();
    const std::shared_ptr<FullVideoContentView>& contentView();
    const std::shared_ptr<ThemeButton>& closeButton();

    void tapClose();
    // SoundControlDelegate: a tap on the video toggles the sound through the model.
    void soundControlTapped(SoundControlProtocol& control) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    void layout();
    void bind();
    void close();
    void performSave();
    void performShare();
    void saveFinished(const SaveOutcome& outcome);
    void shareClosed();
    // What the view model's values change, one method each.
    void videoUrlChanged(const std::optional<std::filesystem::path>& url);
    void videoMutedChanged(bool muted);
    void muteButtonTapped(const std::optional<bool>& tapped);
    void segueRequested(const std::optional<ShareViewModel::SegueType>& segue);
    void shareRequested(const std::optional<ShareViewModel::Share>& request);
    void alertChanged(const std::optional<Alert>& alert);
    void appearedChanged(bool shown);
    bool hasBottomSafeArea();

    Config::UI ui_ = Config::shared().ui;
    std::shared_ptr<ShareViewModel> viewModel_;
    Services services_;
    std::shared_ptr<VideoViewController> videoVC_;
    std::shared_ptr<ShareCommandView> shareCommandView_;
    std::shared_ptr<FullVideoContentView> contentView_;
    std::shared_ptr<ThemeButton> closeButton_;
    std::shared_ptr<platform::ui::View> sharePanel_;
    platform::CancellableSet cancellable_;
};

}  // namespace korvane
