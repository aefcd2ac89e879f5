/*
 * Builds and drives the preview screen: a video player with a sound control and a dance pager
 * share one container, above an image-picking button with a tilted thumbnail of the selected
 * avatar and a main save button. viewDidLoad lays out the views first and then binds them to the
 * PreviewViewModel's published values, each delivered on the main queue and applied through a weak
 * pointer. Taps, the sound control and the avatars screen's choice go straight to the view model.
 * The view model's segue values push the processing or avatars screens built by the Screens
 * factories. Appearance changes are reported to the view model and start or stop the dance pager's
 * scene.
 */
#include "app/dance/screens/preview_view_controller.h"

#include <numbers>

#include "app/core/console_line.h"
#include "app/core/palette.h"
#include "app/dance/preview_view_model.h"
#include "app/dance/screens/dances_preview_view_controller.h"
#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/theme_button.h"
#include "app/ui/view_helpers.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/media/player_view.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/text/localized_strings.h"

namespace korvane {

using namespace platform::ui;

// --- SelectedAvatarView --------------------------------------------------------------------

SelectedAvatarView::SelectedAvatarView(platform::Rect frame) : View(frame) {
    setClipsToBounds(true);
    setCornerRadius(10);
    setBorderColor(Palette::primary());
    setBorderWidth(2);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setClipsToBounds(true);
    imageView_->setContentMode(ContentMode::scaleAspectFit);
    imageView_->setBackgroundColor(Palette::secondary());
    imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(imageView_);
    // The image view is 120 points wider than this view and starts 80 above it, clipped to the
    // rounded bounds. In the 56-point view that layout() gives it, the image is 176 wide and 176 ×
    // shot.height / shot.width tall, so only part of it shows.
    const auto shot = ui_.avatarScreenShootSize;
    LayoutConstraint::activate({
        imageView_->leadingAnchor().constraintEqualTo(leadingAnchor(), -60),
        imageView_->trailingAnchor().constraintEqualTo(trailingAnchor(), 60),
        imageView_->topAnchor().constraintEqualTo(topAnchor(), -80),
        imageView_->heightAnchor().constraintEqualTo(imageView_->widthAnchor(),
                                                     shot.height / shot.width, 0),
    });
}

// --- VideoWithSoundView --------------------------------------------------------------------

const std::shared_ptr<SoundControlView>& VideoWithSoundView::soundView() {
    // Made on first use, so layout() setting the delegate and viewDidLoad adding the view reach
    // the same object, whichever runs first.
    if (!soundView_) soundView_ = SoundControlView::create();
    return soundView_;
}

void VideoWithSoundView::viewDidLoad() {
    VideoViewController::viewDidLoad();
    const auto& sound = soundView();
    sound->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(sound);
    // Covers the whole video view.
    pinEdgesToSuperview(*sound);
}

// --- PreviewViewController -----------------------------------------------------------------

PreviewViewController::PreviewViewController(std::shared_ptr<PreviewViewModel> viewModel,
                                             Screens screens)
    : viewModel_(std::move(viewModel)), screens_(std::move(screens)) {
    printConsoleLine("init PreviewViewController");
}

PreviewViewController::~PreviewViewController() {
    printConsoleLine("deinit PreviewViewController");
}

PeAnalytics::Properties PreviewViewController::analyticsParams() const {
    return viewModel_->sharingAnalytics();
}

void PreviewViewController::viewDidLoad() {
    // The views must exist before bind(), whose sinks write into them.
    layout();
    bind();
}

void PreviewViewController::layout() {
    // The actions and gestures hold only this weak pointer, so controls owned by this controller
    // do not keep it alive.
    std::weak_ptr<PreviewViewController> weak =
        std::static_pointer_cast<PreviewViewController>(shared_from_this());
    const auto& root = view();
    root->setBackgroundColor(Palette::black());
    setTitle(localized("previewTitle"));
    navigationItem().title = localized("previewTitle");

    pickImageButton_ = ThemeButton::create();
    pickImageButton_->setStyle(
        ButtonBuilder::Style::large(ButtonBuilder::Style::CornerType::rounded));
    pickImageButton_->setTheme(ButtonBuilder::Theme::secondary);
    pickImageButton_->addAction(ControlEvent::touchUpInside, [weak] {
        if (auto self = weak.lock()) self->tapPickImage();
    });

    selectedAvatarView_ = std::make_shared<SelectedAvatarView>();
    // A tilt of -16 degrees, converted to radians.
    selectedAvatarView_->setTransform(AffineTransform::rotation(-16 * std::numbers::pi / 180));
    selectedAvatarView_->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
            if (auto self = weak.lock()) self->tapPickImage();
        }));

    mainContainerView_ = std::make_shared<View>();

    mainButton_ = ThemeButton::create();
    mainButton_->setStyle(ButtonBuilder::Style::large(ButtonBuilder::Style::CornerType::rounded));
    mainButton_->setTheme(ButtonBuilder::Theme::primary);
    mainButton_->setTitle(localized("previewSaveButton"), ControlState::normal);
    // Stays disabled until the view model publishes isMainButtonEnable.
    mainButton_->setEnabled(false);
    mainButton_->addAction(ControlEvent::touchUpInside, [weak] {
        if (auto self = weak.lock()) self->tapMainButton();
    });

    videoVC_ = ViewController::create<VideoWithSoundView>();
    const auto& videoView = videoVC_->view();
    videoView->setClipsToBounds(true);
    videoView->setCornerRadius(ui_.cornerRadiusM);
    // The delegate is held weakly; the sound control's taps arrive at soundControlTapped.
    videoVC_->soundView()->delegate = std::weak_ptr<SoundControlDelegate>(weak.lock());

    dancePreviewVC_ =
        ViewController::create<DancesPreviewViewController>(viewModel_->dancesPreviewViewModel());

    // Added in this order, so the avatar thumbnail is drawn over the image button it overlaps.
    for (const ViewPtr& subview : std::vector<ViewPtr>{mainContainerView_, pickImageButton_,
                                                       selectedAvatarView_, mainButton_}) {
        subview->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(subview);
    }
    const auto& pagerView = dancePreviewVC_->view();
    for (const ViewPtr& subview : std::vector<ViewPtr>{videoView, pagerView}) {
        subview->setTranslatesAutoresizingMaskIntoConstraints(false);
        mainContainerView_->addSubview(subview);
    }
    // The pager fills the container, while the video is centred in it by the constraints below.
    pinEdgesToSuperview(*pagerView);

    auto& safe = root->safeAreaLayoutGuide();
    const double inset = ui_.horizontalInsetL;
    // The container is as tall as the video, since both are the video's width × videoPreviewRatio.
    // It has a lower priority so it can give way when the screen cannot fit it below the safe
    // area's top.
    auto containerHeight = mainContainerView_->heightAnchor().constraintEqualTo(
        videoView->widthAnchor(), ui_.videoPreviewRatio, 0);
    containerHeight->setPriority(layout_priority::defaultHigh);
    // With the 56 × 80 thumbnail at the image button's leading edge and its bottom 12 above the
    // button's bottom, the thumbnail overlaps the button.
    LayoutConstraint::activate({
        mainContainerView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        mainContainerView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        mainContainerView_->topAnchor().constraintGreaterThanOrEqualTo(safe.topAnchor(), 16),
        containerHeight,
        videoView->leadingAnchor().constraintEqualTo(root->leadingAnchor(), inset),
        videoView->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -inset),
        videoView->topAnchor().constraintGreaterThanOrEqualTo(safe.topAnchor()),
        videoView->centerXAnchor().constraintEqualTo(mainContainerView_->centerXAnchor()),
        videoView->centerYAnchor().constraintEqualTo(mainContainerView_->centerYAnchor()),
        videoView->heightAnchor().constraintEqualTo(videoView->widthAnchor(), ui_.videoPreviewRatio,
                                                    0),
        pickImageButton_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), inset),
        pickImageButton_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -inset),
        pickImageButton_->topAnchor().constraintEqualTo(mainContainerView_->bottomAnchor(), 40),
        pickImageButton_->heightAnchor().constraintEqualToConstant(ui_.largeButtonHeight),
        selectedAvatarView_->leadingAnchor().constraintEqualTo(pickImageButton_->leadingAnchor()),
        selectedAvatarView_->widthAnchor().constraintEqualToConstant(56),
        selectedAvatarView_->heightAnchor().constraintEqualToConstant(80),
        selectedAvatarView_->bottomAnchor().constraintEqualTo(pickImageButton_->bottomAnchor(),
                                                              -12),
        mainButton_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), inset),
        mainButton_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -inset),
        mainButton_->topAnchor().constraintEqualTo(pickImageButton_->bottomAnchor(), 12),
        mainButton_->heightAnchor().constraintEqualToConstant(ui_.largeButtonHeight),
        mainButton_->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), ui_.bottomInsetS),
    });
}

void PreviewViewController::bind() {
    auto main = platform::dispatch::mainQueue();
    std::weak_ptr<PreviewViewController> weak =
        std::static_pointer_cast<PreviewViewController>(shared_from_this());
    const auto& model = *viewModel_;
    // Subscribes to one published value. Each value arrives on the main queue and goes to action
    // with a strong reference, or is dropped if the controller is gone. The subscription lives as
    // long as cancellable_.
    auto on = [&](auto& published, auto action) {
        using Value = typename std::decay_t<decltype(published.get())>;
        cancellable_.insert(
            published.publisher().receiveOn(main).sink([weak, action](const Value& value) {
                if (auto self = weak.lock()) action(*self, value);
            }));
    };
    on(model.enableLooping,
       [](PreviewViewController& self, const bool& loop) { self.videoVC_->enableLooping = loop; });
    on(model.startPlayback,
       [](PreviewViewController& self, const bool& start) { self.startPlayback(start); });
    // removeDuplicates keeps an address that did not change from reaching mainURL again.
    cancellable_.insert(model.videoUrl.publisher().removeDuplicates().receiveOn(main).sink(
        [weak](const std::optional<std::filesystem::path>& url) {
            if (auto self = weak.lock()) self->videoVC_->mainURL = url;
        }));
    on(model.loading, [](PreviewViewController& self, const bool& loading) {
        if (loading) {
            self.showSpinner();  // hides the one before
        } else {
            self.hideSpinner();
        }
    });
    cancellable_.insert(model.segueType.publisher().receiveOn(main).sink(
        [weak](const std::optional<PreviewViewModel::SegueType>& segue) {
            auto self = weak.lock();
            // An empty segue does nothing; any kind other than processing shows the avatars list.
            if (!self || !segue) return;
            if (segue->kind == PreviewViewModel::SegueType::Kind::processing) {
                self->showProcessing(segue->processing);
            } else {
                self->showAvatars();
            }
        }));
    on(model.selectedImage,
       [](PreviewViewController& self, const std::optional<platform::image::Image>& image) {
           // With no image, the thumbnail is hidden and its image cleared.
           self.selectedAvatarView_->setHidden(!image);
           self.selectedAvatarView_->imageView()->setImage(
               image ? std::optional(Image::fromBitmap(*image)) : std::nullopt);
       });
    on(model.sceneViewIsHidden, [](PreviewViewController& self, const bool& hidden) {
        self.dancePreviewVC_->view()->setHidden(hidden);
        // Exactly one of the dance pager and the video is visible.
        self.videoVC_->view()->setHidden(!hidden);
    });
    on(model.isVideoMuted, [](PreviewViewController& self, const bool& muted) {
        // The sound control, the video controller's stored flag and the current player, if one
        // exists, all follow the same value.
        self.videoVC_->soundView()->setVideoMuted(muted);
        self.videoVC_->isMainMuted = muted;
        if (self.videoVC_->mainPlayer) self.videoVC_->mainPlayer->setMuted(muted);
    });
    on(model.imageButtonTitle,
       [](PreviewViewController& self, const std::optional<std::string>& title) {
           self.pickImageButton_->setTitle(title, ControlState::normal);
       });
    on(model.isMainButtonEnable, [](PreviewViewController& self, const bool& enabled) {
        self.mainButton_->setEnabled(enabled);
    });
    on(model.alert, [](PreviewViewController& self, const std::optional<Alert>& alert) {
        // An empty alert presents nothing.
        if (alert) presentAlert(*alert, self);
    });
}

void PreviewViewController::startPlayback(bool start) {
    auto& video = *videoVC_;
    // false stops the video. true stops it and plays it again when the address changed or it was
    // stopped; otherwise the running player is rewound to the start.
    if (!start) {
        video.stopMain();
        return;
    }
    if (video.isMainURLChanged() || video.isStopped) {
        video.stopMain();
        video.playMain();
    } else if (video.mainPlayer) {
        video.mainPlayer->seekToZero();
    }
}

void PreviewViewController::showProcessing(std::shared_ptr<ProcessingViewModel> processing) {
    auto* navigation = navigationController();
    // Nothing is shown without a navigation controller or a processing factory, or when the
    // factory returns no screen.
    if (!navigation || !screens_.processing) return;
    if (auto screen = screens_.processing(std::move(processing)))
        navigation->pushViewController(screen, true);
}

void PreviewViewController::showAvatars() {
    if (!screens_.avatars) return;
    auto list = screens_.avatars(viewModel_->sharingAnalytics());
    if (!list) return;
    // This controller becomes the list's delegate, so the choice comes back through
    // didSelectAvatar.
    list->setDelegate(std::static_pointer_cast<PreviewViewController>(shared_from_this()));
    if (auto* navigation = navigationController()) {
        navigation->pushViewController(list, true);
        return;
    }
    // Without a navigation controller, the list is presented modally, full screen with a
    // cross-dissolve.
    list->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    list->setModalTransitionStyle(ModalTransitionStyle::crossDissolve);
    present(list, true);
}

void PreviewViewController::tapPickImage() {
    viewModel_->tapPickImage();
}

void PreviewViewController::tapMainButton() {
    viewModel_->tapMainButton();
}

void PreviewViewController::didSelectAvatar(AvatarsViewController& screen,
                                            const AvatarModel& avatar) {
    // The analytics come from the avatars screen, not from this screen.
    viewModel_->didSelectAvatar(screen.viewModel()->sharingAnalytics(), avatar);
}

void PreviewViewController::soundControlTapped(SoundControlProtocol&) {
    viewModel_->soundControlTapped();
}

void PreviewViewController::viewWillAppear(bool) {
    // viewIsAppeared is set before the screen appears and cleared before it disappears, while the
    // dance scene plays from viewWillAppear until viewDidDisappear.
    viewModel_->viewIsAppeared = true;
    if (dancePreviewVC_) dancePreviewVC_->setScenePlaying(true);
}

void PreviewViewController::viewWillDisappear(bool) {
    viewModel_->viewIsAppeared = false;
}

void PreviewViewController::viewDidDisappear(bool) {
    if (dancePreviewVC_) dancePreviewVC_->setScenePlaying(false);
}

}  // namespace korvane
