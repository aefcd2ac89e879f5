#pragma once
// CreateAvatarViewController: the screen on which the user takes the five avatar photos. It
// owns a fresh CreateAvatarViewModel and stacks the live camera, the photo review and the
// camera-permission prompt, with the step's example picture and the close button over them,
// and turns the view model's published state into what is visible: which layer shows, the
// example, the flip button and the face mask, the camera running or stopped, alerts, leaving.
//
// Opened inside a navigation controller (pushed by the tutorial or presented by the avatar
// list); it leaves by dismissing that navigation controller. While the camera is closed to the
// app, the prompt's camera button opens the app's settings page (openAppSettings: the config
// folder that names the cameras). Main loop only.

#include <memory>
#include <optional>

#include "app/capture/screens/create_avatar_view_model.h"
#include "app/core/analytics_view_controller.h"
#include "platform/base/cancellable.h"
#include "platform/ui/screens/view_controller.h"

namespace platform::system {
class FolderOpener;
}

namespace korvane {

class AccessPhotoAudioView;
class CameraPreview;
class CameraViewController;
class FaceCameraMaskView;
class HelpPhotoCaptureView;
class ThemeButton;

class CreateAvatarViewController : public platform::ui::ViewController,
                                   public AnalyticsViewController {
  public:
    // What the screen works with; every member is needed (fromRegistry in the app).
    struct Services {
        // The view model's: the scan's store, camera access, the detections.
        CreateAvatarViewModel::Services model;
        // The camera engine of this screen's camera: one for each screen.
        std::shared_ptr<PhotoCapture> photoCapture;
        // Opens the app's settings page (the config folder that names the cameras).
        std::shared_ptr<platform::system::FolderOpener> settingsOpener;
    };

    explicit CreateAvatarViewController(Services services);
    ~CreateAvatarViewController() override;

    const std::shared_ptr<CreateAvatarViewModel>& viewModel() const { return viewModel_; }
    const std::shared_ptr<HelpPhotoCaptureView>& helpCaptureView();
    const std::shared_ptr<ThemeButton>& closeButton();
    const std::shared_ptr<CameraPreview>& cameraPreview();
    const std::shared_ptr<CameraViewController>& cameraVC();
    const std::shared_ptr<AccessPhotoAudioView>& accessPhotoAudioView();
    const std::shared_ptr<FaceCameraMaskView>& faceMask() const { return faceMask_; }

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    void setupUI();
    void bind();
    void leave();
    // What the view model's values change, one method each.
    void stepChanged(const PhotoStep& step);
    void takenImageChanged(const std::optional<platform::image::Image>& image);
    void previewModeChanged(const CreateAvatarViewModel::PreviewMode& mode);
    void cameraAccessChanged(bool granted);
    void enableCameraChanged(bool enable);
    void segueRequested(const std::optional<CreateAvatarViewModel::SegueType>& segue);
    void alertChanged(const std::optional<Alert>& alert);

    std::shared_ptr<PhotoCapture> photoCapture_;
    std::shared_ptr<platform::system::FolderOpener> settingsOpener_;
    std::shared_ptr<CreateAvatarViewModel> viewModel_;
    std::shared_ptr<HelpPhotoCaptureView> helpCaptureView_;
    std::shared_ptr<ThemeButton> closeButton_;
    std::shared_ptr<CameraPreview> cameraPreview_;
    std::shared_ptr<CameraViewController> cameraVC_;
    std::shared_ptr<AccessPhotoAudioView> accessPhotoAudioView_;
    std::shared_ptr<FaceCameraMaskView> faceMask_;
    platform::CancellableSet cancellable_;
};

}  // namespace korvane
