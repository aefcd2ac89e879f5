/*
 * Builds the preview screen's views and child controllers and wires them to PreviewViewModel.
 * viewDidLoad() runs layout(), which creates every view and its constraints, and then bind(),
 * which subscribes one handler per published model field on the main queue; each handler writes to
 * those views. User actions flow the other way: the button targets, the thumbnail's tap
 * recogniser, the mute control's delegate and the avatar list's delegate each end in a single
 * model call. The model's segueType picks between pushing the processing screen and opening the
 * avatar list. The appearance callbacks keep the model's viewIsAppeared and the pager's scene
 * playback in step with the screen.
 */
#include "app/screens/preview_view_controller.h"

#include <numbers>

#include "app/core/console_line.h"
#include "app/core/palette.h"
#include "app/screens/dances_preview_view_controller.h"
#include "app/screens/preview_view_model.h"
#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/theme_button.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/media/player_view.h"
#include "platform/ui/screens/navigation_controller.h"

namespace korvane {

using namespace platform::ui;
using platform::system::localized;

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
    const auto shot = ui_.avatarScreenShootSize;
    // The image is 60 points wider than this frame on each side and starts 80 points above it,
    // keeping the screenshot's aspect ratio; the clipping set above crops it to its upper middle.
    // For the 56-point frame the preview screen uses, the image is 56 + 120 = 176 points wide.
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
    // Created on first call and then kept, so viewDidLoad and outside callers get the same control
    // whichever of them asks first.
    if (!soundView_) soundView_ = SoundControlView::create();
    return soundView_;
}

void VideoWithSoundView::viewDidLoad() {
    // Calling the base first means the control is added after whatever the base adds, so it sits
    // on top and, pinned to every edge, covers the movie.
    VideoViewController::viewDidLoad();
    const auto& sound = soundView();
    sound->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(sound);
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
    // The order matters: the handlers bind() installs dereference the views and child controllers
    // that only layout() creates.
    layout();
    bind();
}

void PreviewViewController::layout() {
    const auto& root = view();
    root->setBackgroundColor(Palette::black());
    setTitle(localized("previewTitle"));
    navigationItem().title = localized("previewTitle");

    pickImageButton_ = ThemeButton::create();
    pickImageButton_->setStyle(
        ButtonBuilder::Style::large(ButtonBuilder::Style::CornerType::rounded));
    pickImageButton_->setTheme(ButtonBuilder::Theme::secondary);
    pickImageButton_->addAction(ControlEvent::touchUpInside,
                                platform::bindWeak(this, &PreviewViewController::tapPickImage));

    selectedAvatarView_ = std::make_shared<SelectedAvatarView>();
    // The -16 degrees are converted to radians, about -0.279.
    selectedAvatarView_->setTransform(AffineTransform::rotation(-16 * std::numbers::pi / 180));
    // Tapping the thumbnail does the same as tapping the pick-avatar button.
    selectedAvatarView_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        platform::bindWeak(this, &PreviewViewController::tapPickImage)));

    mainContainerView_ = std::make_shared<View>();

    mainButton_ = ThemeButton::create();
    mainButton_->setStyle(ButtonBuilder::Style::large(ButtonBuilder::Style::CornerType::rounded));
    mainButton_->setTheme(ButtonBuilder::Theme::primary);
    mainButton_->setTitle(localized("previewSaveButton"), ControlState::normal);
    // Starts disabled; only mainButtonEnabledChanged turns it on, when the model publishes
    // isMainButtonEnable.
    mainButton_->setEnabled(false);
    mainButton_->addAction(ControlEvent::touchUpInside,
                           platform::bindWeak(this, &PreviewViewController::tapMainButton));

    videoVC_ = ViewController::create<VideoWithSoundView>();
    const auto& videoView = videoVC_->view();
    videoView->setClipsToBounds(true);
    videoView->setCornerRadius(ui_.cornerRadiusM);
    // shared_from_this() needs this screen to be owned by a shared_ptr by the time its view loads.
    // The weak_ptr keeps the control from holding the screen alive.
    videoVC_->soundView()->delegate = std::weak_ptr<SoundControlDelegate>(
        std::static_pointer_cast<PreviewViewController>(shared_from_this()));

    // The model creates this pager model once and hands back the same instance each time, the one
    // it already subscribed to when it was made.
    dancePreviewVC_ =
        ViewController::create<DancesPreviewViewController>(viewModel_->dancesPreviewViewModel());

    addConstrainedSubviews(
        *root, {mainContainerView_, pickImageButton_, selectedAvatarView_, mainButton_});
    const auto& pagerView = dancePreviewVC_->view();
    // The pager is pinned to every edge of the container while the movie is inset and centred in
    // it, so the two overlap in one container; sceneHiddenChanged shows one and hides the other.
    addConstrainedSubviews(*mainContainerView_, {videoView, pagerView});
    pinEdgesToSuperview(*pagerView);

    auto& safe = root->safeAreaLayoutGuide();
    const double inset = ui_.horizontalInsetL;
    auto containerHeight = mainContainerView_->heightAnchor().constraintEqualTo(
        videoView->widthAnchor(), ui_.videoPreviewRatio, 0);
    // At defaultHigh the container's height, the movie's width times the preview ratio, can give
    // way when it clashes with the top limit of 16 below the safe area and the buttons stacked
    // down to the safe bottom. The movie's own height constraint keeps its ratio regardless.
    // Example: a 375-point root with a 16-point inset gives a 343-point-wide movie.
    containerHeight->setPriority(layout_priority::defaultHigh);
    // The thumbnail is 56 by 80, shares the pick button's leading edge and ends 12 points above
    // the button's bottom, so it overlaps the button's leading end. The main button sits 12 below
    // the pick button, and its bottom is tied to the safe area's bottom.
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
    using platform::reactive::observe;
    using Self = PreviewViewController;
    auto main = platform::dispatch::mainQueue();
    const auto& model = *viewModel_;
    // The helper captures main and the set by reference, which holds only because it runs inside
    // bind(). Each subscription's handle is stored in cancellable_, a member, so the screen owns
    // all of them.
    auto on = [&](const auto& publisher, auto method) {
        cancellable_.insert(observe(publisher, main, this, method));
    };
    on(model.enableLooping.publisher(), &Self::loopingChanged);
    on(model.startPlayback.publisher(), &Self::startPlayback);
    // removeDuplicates skips a URL equal to the last one published, so the same file is never
    // assigned again to the player's mainURL; every other field passes each value it publishes.
    on(model.videoUrl.publisher().removeDuplicates(), &Self::videoUrlChanged);
    on(model.loading.publisher(), &Self::loadingChanged);
    on(model.segueType.publisher(), &Self::segueRequested);
    on(model.selectedImage.publisher(), &Self::selectedImageChanged);
    on(model.sceneViewIsHidden.publisher(), &Self::sceneHiddenChanged);
    on(model.isVideoMuted.publisher(), &Self::videoMutedChanged);
    on(model.imageButtonTitle.publisher(), &Self::imageButtonTitleChanged);
    on(model.isMainButtonEnable.publisher(), &Self::mainButtonEnabledChanged);
    on(model.alert.publisher(), &Self::alertChanged);
}

void PreviewViewController::loopingChanged(bool loop) {
    videoVC_->enableLooping = loop;
}

void PreviewViewController::videoUrlChanged(const std::optional<std::filesystem::path>& url) {
    videoVC_->mainURL = url;
}

void PreviewViewController::loadingChanged(bool loading) {
    if (loading) {
        showSpinner();  // hides the one before
    } else {
        hideSpinner();
    }
}

void PreviewViewController::segueRequested(
    const std::optional<PreviewViewModel::SegueType>& segue) {
    // Nothing is done when no segue is set.
    if (!segue) return;
    if (segue->kind == PreviewViewModel::SegueType::Kind::processing) {
        showProcessing(segue->processing);
    } else {
        showAvatars();
    }
}

void PreviewViewController::selectedImageChanged(
    const std::optional<platform::image::Image>& image) {
    selectedAvatarView_->setHidden(!image);
    // The bitmap is converted only when an image is present; nullopt clears the image view.
    selectedAvatarView_->imageView()->setImage(image ? std::optional(Image::fromBitmap(*image))
                                                     : std::nullopt);
}

void PreviewViewController::sceneHiddenChanged(bool hidden) {
    dancePreviewVC_->view()->setHidden(hidden);
    videoVC_->view()->setHidden(!hidden);
}

void PreviewViewController::videoMutedChanged(bool muted) {
    // The mute state goes to the control's icon and to isMainMuted, and also straight to the
    // player when one already exists.
    videoVC_->soundView()->setVideoMuted(muted);
    videoVC_->isMainMuted = muted;
    if (videoVC_->mainPlayer) videoVC_->mainPlayer->setMuted(muted);
}

void PreviewViewController::imageButtonTitleChanged(const std::optional<std::string>& title) {
    pickImageButton_->setTitle(title, ControlState::normal);
}

void PreviewViewController::mainButtonEnabledChanged(bool enabled) {
    mainButton_->setEnabled(enabled);
}

void PreviewViewController::alertChanged(const std::optional<Alert>& alert) {
    // Each non-empty value is presented, so publishing the same alert again shows it again.
    if (alert) presentAlert(*alert, *this);
}

void PreviewViewController::startPlayback(bool start) {
    auto& video = *videoVC_;
    if (!start) {
        video.stopMain();
        return;
    }
    // A changed URL or a stopped movie gets a fresh stop and play. Otherwise an existing player is
    // only rewound to zero, and with no player nothing happens.
    if (video.isMainURLChanged() || video.isStopped) {
        video.stopMain();
        video.playMain();
    } else if (video.mainPlayer) {
        video.mainPlayer->seekToZero();
    }
}

void PreviewViewController::showProcessing(std::shared_ptr<ProcessingViewModel> processing) {
    auto* navigation = navigationController();
    // Without a navigation stack or a processing factory the request is dropped; the factory may
    // also return nothing, which shows nothing.
    if (!navigation || !screens_.processing) return;
    if (auto screen = screens_.processing(std::move(processing)))
        navigation->pushViewController(screen, true);
}

void PreviewViewController::showAvatars() {
    if (!screens_.avatars) return;
    // The list is built with the model's sharing analytics as they stand at the moment it opens.
    auto list = screens_.avatars(viewModel_->sharingAnalytics());
    if (!list) return;
    // Set before showing, so the list's pick comes back through didSelectAvatar.
    list->setDelegate(std::static_pointer_cast<PreviewViewController>(shared_from_this()));
    if (auto* navigation = navigationController()) {
        navigation->pushViewController(list, true);
        return;
    }
    // The list is presented modally, full screen with a cross-dissolve, only when there is no
    // navigation stack to push it onto.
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
    // The model replaces its own sharing analytics with the list's analytics before it merges in
    // the avatar's keys.
    viewModel_->didSelectAvatar(screen.viewModel()->sharingAnalytics(), avatar);
}

void PreviewViewController::soundControlTapped(SoundControlProtocol&) {
    // The tapped control is not used; the model flips the mute state itself and records the user's
    // choice.
    viewModel_->soundControlTapped();
}

void PreviewViewController::viewWillAppear(bool) {
    // viewIsAppeared is set on will-appear, so the model's playback and viewed event react while
    // the screen is still coming in; the pager's scene starts playing at the same moment.
    viewModel_->viewIsAppeared = true;
    if (dancePreviewVC_) dancePreviewVC_->setScenePlaying(true);
}

void PreviewViewController::viewWillDisappear(bool) {
    viewModel_->viewIsAppeared = false;
}

void PreviewViewController::viewDidDisappear(bool) {
    // The model hears of the departure on will-disappear, but the scene stops only once the screen
    // is fully gone.
    if (dancePreviewVC_) dancePreviewVC_->setScenePlaying(false);
}

}  // namespace korvane
