/*
 * Runs the avatar photo screen by turning a CreateAvatarViewModel's published values into changes
 * on its subviews. The constructor stops the program if a required service is missing. Each
 * subview is created lazily by its getter and wired to the view model. viewDidLoad places the
 * subviews and then subscribes one handler per publisher on the main queue. The appearance
 * callbacks feed the view model, which decides when the camera runs, and segues either open the
 * settings page or dismiss the screen.
 */
#include "app/capture/screens/create_avatar_view_controller.h"

#include "app/capture/screens/camera_view.h"
#include "app/capture/screens/capture_views.h"
#include "app/core/app_settings_page.h"
#include "app/core/config.h"
#include "app/core/console_line.h"
#include "app/core/logger.h"
#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/theme_button.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/base/fatal.h"
#include "platform/dispatch/main_loop.h"
#include "platform/system/folder_opener.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/screens/navigation_controller.h"

namespace korvane {

using namespace platform::ui;
using Mode = CreateAvatarViewModel::PreviewMode;
using Segue = CreateAvatarViewModel::SegueType;

// The view model is built from the model services; its own make() checks those.
CreateAvatarViewController::CreateAvatarViewController(Services services)
    : photoCapture_(std::move(services.photoCapture)),
      settingsOpener_(std::move(services.settingsOpener)),
      viewModel_(CreateAvatarViewModel::make(std::move(services.model))) {
    if (!photoCapture_ || !settingsOpener_)
        platform::fatal("CreateAvatarViewController needs a PhotoCapture and a settings opener");
}

CreateAvatarViewController::~CreateAvatarViewController() {
    printConsoleLine("deinit CreateAvatarViewController");
}

// Each getter creates its object on the first call and afterwards returns the same member, so
// setupUI and the handlers share one instance.
const std::shared_ptr<HelpPhotoCaptureView>& CreateAvatarViewController::helpCaptureView() {
    if (!helpCaptureView_) helpCaptureView_ = HelpPhotoCaptureView::create();
    return helpCaptureView_;
}

const std::shared_ptr<ThemeButton>& CreateAvatarViewController::closeButton() {
    if (!closeButton_) {
        closeButton_ = ThemeButton::createClose();
        // The close button goes straight to the view model's close(), which decides between
        // closing and asking.
        closeButton_->addAction(ControlEvent::touchUpInside,
                                platform::bindWeak(viewModel_, &CreateAvatarViewModel::close));
    }
    return closeButton_;
}

const std::shared_ptr<CameraPreview>& CreateAvatarViewController::cameraPreview() {
    if (!cameraPreview_) {
        cameraPreview_ = CameraPreview::create();
        cameraPreview_->setDelegate(viewModel_);
    }
    return cameraPreview_;
}

const std::shared_ptr<CameraViewController>& CreateAvatarViewController::cameraVC() {
    if (!cameraVC_) {
        cameraVC_ = ViewController::create<CameraViewController>(photoCapture_);
        // faceMask_ is created only here, so it stays null until cameraVC() first runs;
        // stepChanged checks for that.
        faceMask_ = FaceCameraMaskView::create();
        cameraVC_->cameraView()->setCustomView(faceMask_);
        cameraVC_->setDelegate(viewModel_);
        // Without a camera the screen's way back is the close button's.
        std::weak_ptr<CreateAvatarViewModel> model = viewModel_;
        // The closure holds the view model only weakly and does nothing once the model is gone.
        cameraVC_->setOnBack([model] {
            if (auto viewModel = model.lock()) viewModel->close();
        });
    }
    return cameraVC_;
}

const std::shared_ptr<AccessPhotoAudioView>& CreateAvatarViewController::accessPhotoAudioView() {
    if (!accessPhotoAudioView_) {
        accessPhotoAudioView_ = AccessPhotoAudioView::create();
        accessPhotoAudioView_->setDelegate(viewModel_);
    }
    return accessPhotoAudioView_;
}

void CreateAvatarViewController::viewDidLoad() {
    // setupUI runs first so the subviews are in place before bind's handlers start updating them.
    setupUI();
    bind();
}

void CreateAvatarViewController::viewWillAppear(bool) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    logEvent(PeAnalytics::Event::create_avatar_viewed);
    // The view model combines this with camera access to decide whether capture should run.
    viewModel_->setViewIsAppeared(true);
}

void CreateAvatarViewController::viewDidDisappear(bool) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    viewModel_->setViewIsAppeared(false);
    // The camera screen's view is ours, not a child screen: tell it the screen went.
    cameraVC()->controls()->screenDidDisappear();
}

void CreateAvatarViewController::setupUI() {
    const Config::UI ui;
    const auto& root = view();
    const ViewPtr camera = cameraVC()->view();
    // The order runs from bottom to top: the camera, then the help card, then the photo review,
    // then the permission prompt, with the close button last, above everything.
    addConstrainedSubviews(
        *root, {camera, helpCaptureView(), cameraPreview(), accessPhotoAudioView(), closeButton()});
    // The getters in the call above have filled these members, so they are used directly.
    pinEdgesToSuperview(*accessPhotoAudioView_);
    pinEdgesToSuperview(*camera);
    pinEdgesToSuperview(*cameraPreview_);
    LayoutConstraint::activate({
        helpCaptureView_->leadingAnchor().constraintEqualTo(root->leadingAnchor(),
                                                            ui.horizontalInsetL),
        helpCaptureView_->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor()),
        closeButton_->trailingAnchor().constraintEqualTo(root->trailingAnchor(),
                                                         -ui.horizontalInsetL),
        closeButton_->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor()),
    });
}

void CreateAvatarViewController::bind() {
    using platform::reactive::observe;
    using Self = CreateAvatarViewController;
    auto main = platform::dispatch::mainQueue();
    const auto& model = viewModel_;
    cancellable_.insert(observe(model->currentStepPublisher(), main, this, &Self::stepChanged));
    cancellable_.insert(
        observe(model->currentTakenImagePublisher(), main, this, &Self::takenImageChanged));
    cancellable_.insert(
        observe(model->previewModePublisher(), main, this, &Self::previewModeChanged));
    cancellable_.insert(
        observe(model->isCameraAccessGrantedPublisher(), main, this, &Self::cameraAccessChanged));
    // The duplicates are dropped after the hop, on the main loop.
    cancellable_.insert(model->enableCameraPublisher().receiveOn(main).removeDuplicates().sink(
        platform::bindWeak(this, &Self::enableCameraChanged)));
    cancellable_.insert(observe(model->segueTypePublisher(), main, this, &Self::segueRequested));
    cancellable_.insert(observe(model->alertPublisher(), main, this, &Self::alertChanged));
}

void CreateAvatarViewController::stepChanged(const PhotoStep& step) {
    // The flip button shows only on the two front steps. The mask shows only on the face steps.
    cameraVC()->setShowFlipButton(step == PhotoStep::bodyFront || step == PhotoStep::faceFront);
    if (faceMask_) faceMask_->setHidden(!isFaceStep(step));
    helpCaptureView()->helpImageView()->setImage(exampleImage(step));
}

void CreateAvatarViewController::takenImageChanged(
    const std::optional<platform::image::Image>& image) {
    // A nullopt image leaves the review showing its last photo.
    if (!image) return;
    cameraPreview()->configure(image, viewModel_->currentStep(),
                               viewModel_->previewMode() == Mode::wrongPhoto);
}

void CreateAvatarViewController::previewModeChanged(const Mode& mode) {
    // The review is hidden only for disable; both enable and wrongPhoto show it.
    animate(0.3, [&] { cameraPreview()->setHidden(mode == Mode::disable); });
}

void CreateAvatarViewController::cameraAccessChanged(bool granted) {
    accessPhotoAudioView()->setHidden(granted);
}

void CreateAvatarViewController::enableCameraChanged(bool enable) {
    if (enable) {
        cameraVC()->startCapture();
    } else {
        cameraVC()->stopCapture();
    }
}

void CreateAvatarViewController::segueRequested(const std::optional<Segue>& segue) {
    if (!segue) return;
    // Any segue other than iOSSettings (close or finish) dismisses the screen.
    if (*segue == Segue::iOSSettings) {
        KLOG_INFO(
            "Camera access is closed: the camera's device node does not admit this "
            "user, or access was refused; the settings folder names the cameras");
        openAppSettings(*settingsOpener_);
        return;
    }
    leave();
}

void CreateAvatarViewController::alertChanged(const std::optional<Alert>& alert) {
    if (alert) presentAlert(*alert, *this);
}

void CreateAvatarViewController::leave() {
    // Dismisses the navigation controller if there is one, then the parent screen, and only
    // otherwise this screen itself.
    if (auto* navigation = navigationController()) {
        navigation->dismiss(true);
    } else if (auto* parentScreen = parent()) {
        parentScreen->dismiss(true);
    } else {
        dismiss(true);
    }
}

}  // namespace korvane
