#pragma once
// PreviewViewController: the preview step of the dance road. From top to bottom: a container
// with two stacked visuals (the dance's movie with its mute control, VideoWithSoundView, and
// above it the dance pager with the live avatar scene; exactly one of them shows), the
// pick-avatar button with the selected avatar's tilted thumbnail over its leading end, and
// the main button that opens the processing screen.
//
// The screen holds no logic: it lays out the views, binds each published field of its
// PreviewViewModel to a view (on the main loop, holding itself weakly), forwards taps, shows
// the model's alerts, and navigates on the model's segueType: `processing` pushes the
// processing screen (nothing without a navigation stack), `avatars` pushes the avatar list
// in its after-preview form (presented full screen without a stack) with this screen as its
// delegate, so the picked avatar reaches the model.
//
// Appearing tells the model (viewIsAppeared) and lets the pager's scene render; leaving
// tells it too and holds the scene's last frame until the screen shows again.
//
// The views are made when the screen's view loads. Main loop only. Make it with
// ViewController::create<PreviewViewController>(model, screens).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/avatars/screens/avatars_view_controller.h"
#include "app/core/alert.h"
#include "app/core/config.h"
#include "app/screens/preview_view_model.h"
#include "app/ui/sound_control_view.h"
#include "app/ui/spinner_view_controller.h"
#include "app/ui/video_view_controller.h"
#include "platform/base/cancellable.h"
#include "platform/image/image.h"
#include "platform/ui/view/view.h"

namespace platform::ui {
class ImageView;
}

namespace korvane {

class DancesPreviewViewController;
class PreviewViewModel;
class ProcessingViewModel;
class ThemeButton;

// The selected avatar's portrait, zoomed to its upper part, with a "primary" frame.
class SelectedAvatarView : public platform::ui::View {
  public:
    explicit SelectedAvatarView(platform::Rect frame = {});
    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }

  private:
    Config::UI ui_ = Config::shared().ui;
    std::shared_ptr<platform::ui::ImageView> imageView_;
};

// The dance's movie with a mute control over all of it.
class VideoWithSoundView : public VideoViewController {
  public:
    const std::shared_ptr<SoundControlView>& soundView();

  protected:
    void viewDidLoad() override;

  private:
    std::shared_ptr<SoundControlView> soundView_;
};

class PreviewViewController : public BaseViewController,
                              public AvatarsViewControllerDelegate,
                              public SoundControlDelegate {
  public:
    using ScreenPtr = std::shared_ptr<platform::ui::ViewController>;

    // The screens this one opens.
    struct Screens {
        // Follows the production; none shows nothing.
        std::function<ScreenPtr(std::shared_ptr<ProcessingViewModel>)> processing;
        // The avatar list after the preview, with the preview's sharing analytics.
        std::function<std::shared_ptr<AvatarsViewController>(const PeAnalytics::Properties&)>
            avatars;
    };

    PreviewViewController(std::shared_ptr<PreviewViewModel> viewModel, Screens screens);
    ~PreviewViewController() override;

    std::string screenName() const override { return "preview"; }
    PeAnalytics::Properties analyticsParams() const override;

    const std::shared_ptr<PreviewViewModel>& viewModel() const { return viewModel_; }
    const std::shared_ptr<ThemeButton>& pickImageButton() const { return pickImageButton_; }
    const std::shared_ptr<SelectedAvatarView>& selectedAvatarView() const {
        return selectedAvatarView_;
    }
    const std::shared_ptr<platform::ui::View>& mainContainerView() const {
        return mainContainerView_;
    }
    const std::shared_ptr<ThemeButton>& mainButton() const { return mainButton_; }
    const std::shared_ptr<VideoWithSoundView>& videoVC() const { return videoVC_; }
    const std::shared_ptr<DancesPreviewViewController>& dancePreviewVC() const {
        return dancePreviewVC_;
    }

    void tapPickImage();
    void tapMainButton();

    // AvatarsViewControllerDelegate: the avatar list's pick, handed to the model.
    void didSelectAvatar(AvatarsViewController& screen, const AvatarModel& avatar) override;
    // SoundControlDelegate: the movie's mute control.
    void soundControlTapped(SoundControlProtocol& control) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    void layout();
    void bind();
    void startPlayback(bool start);
    // What the view model's values change, one method each.
    void loopingChanged(bool loop);
    void videoUrlChanged(const std::optional<std::filesystem::path>& url);
    void loadingChanged(bool loading);
    void segueRequested(const std::optional<PreviewViewModel::SegueType>& segue);
    void selectedImageChanged(const std::optional<platform::image::Image>& image);
    void sceneHiddenChanged(bool hidden);
    void videoMutedChanged(bool muted);
    void imageButtonTitleChanged(const std::optional<std::string>& title);
    void mainButtonEnabledChanged(bool enabled);
    void alertChanged(const std::optional<Alert>& alert);
    void showProcessing(std::shared_ptr<ProcessingViewModel> processing);
    void showAvatars();

    Config::UI ui_ = Config::shared().ui;
    std::shared_ptr<PreviewViewModel> viewModel_;
    Screens screens_;
    std::shared_ptr<ThemeButton> pickImageButton_;
    std::shared_ptr<SelectedAvatarView> selectedAvatarView_;
    std::shared_ptr<platform::ui::View> mainContainerView_;
    std::shared_ptr<ThemeButton> mainButton_;
    std::shared_ptr<VideoWithSoundView> videoVC_;
    std::shared_ptr<DancesPreviewViewController> dancePreviewVC_;
    platform::CancellableSet cancellable_;
};

}  // namespace korvane
