/*
 * Builds the share screen. FullVideoContentView holds the video, sized to the configured aspect,
 * with the sound control laid over it. ShareCommandView holds a share button and a saved
 * confirmation in one row and switches between them by changing constraint priorities.
 * ShareViewController builds both lazily and binds the ShareViewModel's publishers on the main
 * queue, and it asks the model to save once its view has loaded. It sends each share request
 * either to the photo save or to the share sheet and reports the save outcome back to the model.
 * It closes to the catalogue or to the tab bar.
 */
#include "app/screens/share_view_controller.h"

#include "app/core/console_line.h"
#include "app/core/named_colors.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/screens/dance_view_controller.h"
#include "app/screens/share_view_model.h"
#include "app/screens/video_sharing.h"
#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/theme_button.h"
#include "app/ui/video_view_controller.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/media/photo_library.h"
#include "platform/system/folder_opener.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/tab_bar_controller.h"
#include "platform/ui/share/share_panel.h"
#include "platform/ui/view/blur_effect_view.h"
#include "platform/ui/view/window.h"

namespace korvane {

namespace ui = platform::ui;
namespace dispatch = platform::dispatch;

namespace {

// The row's height: the share button is fixed at 48 points, and the saved view matches it.
constexpr double kShareButtonHeight = 48;

}  // namespace

// --- FullVideoContentView ----------------------------------------------------------------

FullVideoContentView::FullVideoContentView(std::shared_ptr<VideoViewController> vc,
                                           bool roundedCorners)
    : vc_(std::move(vc)) {
    videoView_ = std::make_shared<ui::View>();
    // Clipping lets the corner radius cut the video and the sound control too.
    videoView_->setClipsToBounds(true);
    setHasBottomSafeArea(roundedCorners);
    soundView_ = SoundControlViewNew::create();
    addConstrainedSubviews(*videoView_, {vc_->view(), soundView_});
    addConstrainedSubviews(*this, {videoView_});
    // The control covers the whole video: a tap anywhere on it is a tap on the control.
    pinEdgesToSuperview(*vc_->view());
    pinEdgesToSuperview(*soundView_);
    const auto& size = Config::shared().videoSize;
    // The height is the width times videoSize height over width. For example, a 1080 by 1920 size
    // at a width of 390 gives about 693 points.
    ui::LayoutConstraint::activate({
        videoView_->leadingAnchor().constraintEqualTo(leadingAnchor()),
        videoView_->trailingAnchor().constraintEqualTo(trailingAnchor()),
        videoView_->topAnchor().constraintEqualTo(topAnchor()),
        videoView_->heightAnchor().constraintEqualTo(videoView_->widthAnchor(),
                                                     size.height / size.width, 0),
    });
}

void FullVideoContentView::setHasBottomSafeArea(bool hasBottomSafeArea) {
    videoView_->setCornerRadius(hasBottomSafeArea ? ui_.cornerRadiusL : 0);
}

void FullVideoContentView::didMoveToWindow() {
    View::didMoveToWindow();
    // The constructor's argument is only a first guess. Once the view is in a window, that
    // window's bottom inset decides the corners.
    if (auto* shownIn = window()) setHasBottomSafeArea(shownIn->safeAreaInsets().bottom > 0);
}

// --- ShareCommandView --------------------------------------------------------------------

std::shared_ptr<ShareCommandView> ShareCommandView::create(bool hasBottomSafeArea) {
    auto view = std::make_shared<ShareCommandView>(Key{}, hasBottomSafeArea);
    // The tap handler is attached here, where the shared pointer already exists, and not in the
    // constructor.
    view->shareButton_->addAction(ui::ControlEvent::touchUpInside,
                                  platform::bindWeak(view, &ShareCommandView::tapShare));
    return view;
}

void ShareCommandView::tapShare() {
    // With no onShare set, a tap does nothing.
    if (onShare) onShare();
}

ShareCommandView::ShareCommandView(Key, bool hasBottomSafeArea) {
    auto ui = Config::shared().ui;
    auto content = std::make_shared<ui::View>();
    blurView_ = std::make_shared<ui::BlurEffectView>();
    mainView_ = std::make_shared<ui::View>();
    shareButton_ = ThemeButton::create();
    shareButton_->setStyle(ButtonBuilder::Style::medium());
    shareButton_->setTheme(ButtonBuilder::Theme::primary);
    shareButton_->setImage(ui::findNamedImage("picShareVideo"));
    shareButton_->setTitle(platform::system::localized("shareButtonLabel"),
                           ui::ControlState::normal);

    // The saved confirmation: a check mark and "saved" in the left half, in green.
    successSavedView_ = std::make_shared<ui::View>();
    // The background is the green at 24% opacity, under a full-green icon and title.
    successSavedView_->setBackgroundColor(namedColor("green").withAlpha(0.24f));
    successSavedView_->setCornerRadius(ButtonBuilder::cornerRadius(ButtonBuilder::Style::medium()));
    successSavedView_->setClipsToBounds(true);
    auto icon = std::make_shared<ui::ImageView>(ui::findNamedImage("picCheckmarkInCircle"));
    icon->setTintColor(namedColor("green"));
    auto title = std::make_shared<ui::Label>();
    title->setText(platform::system::localized("shareVideoSuccessSaved"));
    title->setTextColor(namedColor("green"));
    title->setFont(ui::Font::system(17, ui::FontWeight::semibold));
    addConstrainedSubviews(*successSavedView_, {icon, title});

    addConstrainedSubviews(*this, {content});
    addConstrainedSubviews(*content, {blurView_, mainView_});
    pinEdgesToSuperview(*content);
    pinEdgesToSuperview(*blurView_);
    mainViewEdges_ = pinEdgesToSuperview(*mainView_);
    blurView_->setCornerRadius(ui.cornerRadiusL);
    blurView_->setClipsToBounds(true);
    setHasBottomSafeArea(hasBottomSafeArea);
    addConstrainedSubviews(*mainView_, {successSavedView_, shareButton_});

    // The two rows trade places through priorities. At the default 950, the share button spans the
    // row and sits over the saved view, which starts at the centre. At 850 the 900 constraints
    // win: the saved view spans the row with its icon and title in the left half, and the button
    // takes the right half.
    successSavedDefaultAnchor_ = successSavedView_->leadingAnchor()
                                     .constraintEqualTo(mainView_->centerXAnchor())
                                     ->withPriority(950);
    shareButtonDefaultAnchor_ = shareButton_->leadingAnchor()
                                    .constraintEqualTo(mainView_->leadingAnchor())
                                    ->withPriority(950);
    ui::LayoutConstraint::activate({
        successSavedView_->leadingAnchor()
            .constraintEqualTo(mainView_->leadingAnchor())
            ->withPriority(900),
        shareButton_->leadingAnchor()
            .constraintEqualTo(mainView_->centerXAnchor())
            ->withPriority(900),
        successSavedDefaultAnchor_,
        shareButtonDefaultAnchor_,
        successSavedView_->topAnchor().constraintEqualTo(mainView_->topAnchor()),
        successSavedView_->trailingAnchor().constraintEqualTo(mainView_->trailingAnchor()),
        successSavedView_->bottomAnchor().constraintEqualTo(mainView_->bottomAnchor()),
        successSavedView_->heightAnchor().constraintEqualTo(shareButton_->heightAnchor()),
        shareButton_->centerYAnchor().constraintEqualTo(successSavedView_->centerYAnchor()),
        shareButton_->trailingAnchor().constraintEqualTo(mainView_->trailingAnchor()),
        shareButton_->heightAnchor().constraintEqualToConstant(kShareButtonHeight),
        icon->leadingAnchor().constraintEqualTo(successSavedView_->leadingAnchor(), 26),
        icon->topAnchor().constraintEqualTo(successSavedView_->topAnchor(), 11),
        icon->bottomAnchor().constraintEqualTo(successSavedView_->bottomAnchor(), -13),
        title->centerYAnchor().constraintEqualTo(icon->centerYAnchor()),
        title->leadingAnchor().constraintEqualTo(icon->trailingAnchor(), 6),
        title->trailingAnchor().constraintLessThanOrEqualTo(successSavedView_->centerXAnchor(),
                                                            -24),
    });
}

void ShareCommandView::setHasBottomSafeArea(bool hasBottomSafeArea) {
    // On a screen with a bottom safe area the panel is bare; elsewhere the dark blur shows
    // around the buttons with a 12-point margin.
    const double margin = hasBottomSafeArea ? 0 : 12;
    // The margin is applied only when exactly four edge constraints were kept. The first two take
    // the margin and the last two its negative, e.g. 12 and -12.
    if (mainViewEdges_.size() == 4) {
        mainViewEdges_[0]->setConstant(margin);
        mainViewEdges_[1]->setConstant(margin);
        mainViewEdges_[2]->setConstant(-margin);
        mainViewEdges_[3]->setConstant(-margin);
    }
    // With a bottom safe area the blur is hidden and the margin is 0, so the buttons fill the
    // panel.
    blurView_->setHidden(hasBottomSafeArea);
}

bool ShareCommandView::isBlurShown() const {
    return !blurView_->isHidden();
}

void ShareCommandView::didMoveToWindow() {
    View::didMoveToWindow();
    if (auto* shownIn = window()) setHasBottomSafeArea(shownIn->safeAreaInsets().bottom > 0);
}

void ShareCommandView::showSuccessSaved(bool saved) {
    showingSaved_ = saved;
    // 850 drops below the 900 alternatives, and 950 restores the default. layoutIfNeeded inside
    // saveFinished's animation block makes the change animate.
    successSavedDefaultAnchor_->setPriority(saved ? 850 : 950);
    shareButtonDefaultAnchor_->setPriority(saved ? 850 : 950);
    layoutIfNeeded();
}

// --- ShareViewController -----------------------------------------------------------------

ShareViewController::ShareViewController(std::shared_ptr<ShareViewModel> viewModel,
                                         Services services)
    : viewModel_(std::move(viewModel)),
      services_(std::move(services)),
      videoVC_(ViewController::create<VideoViewController>()) {
    printConsoleLine("init ShareViewController");
}

ShareViewController::~ShareViewController() {
    printConsoleLine("deinit ShareViewController");
    // Its share panel covers the window, outside this screen's views.
    if (sharePanel_) sharePanel_->removeFromSuperview();
}

PeAnalytics::Properties ShareViewController::analyticsParams() const {
    return viewModel_->sharingAnalytics();
}

// This is false until the view is in a window, so views built before that start without the
// rounded look until didMoveToWindow corrects them.
bool ShareViewController::hasBottomSafeArea() {
    auto window = view()->window();
    return window && window->safeAreaInsets().bottom > 0;
}

const std::shared_ptr<ShareCommandView>& ShareViewController::shareCommandView() {
    if (!shareCommandView_) {
        shareCommandView_ = ShareCommandView::create(hasBottomSafeArea());
        // Share taps go straight to the model, weakly bound, and come back as share requests.
        shareCommandView_->onShare = platform::bindWeak(viewModel_, &ShareViewModel::shareTapped);
    }
    return shareCommandView_;
}

const std::shared_ptr<FullVideoContentView>& ShareViewController::contentView() {
    if (!contentView_) {
        contentView_ = std::make_shared<FullVideoContentView>(videoVC_, hasBottomSafeArea());
        // Sound control taps come back to soundControlTapped, which toggles the model's mute.
        contentView_->soundView()->delegate = std::weak_ptr<SoundControlDelegate>(
            std::static_pointer_cast<ShareViewController>(shared_from_this()));
    }
    return contentView_;
}

const std::shared_ptr<ThemeButton>& ShareViewController::closeButton() {
    if (!closeButton_) {
        closeButton_ = ThemeButton::create();
        closeButton_->setImage(ui::findNamedImage("picArrowBack"));
        closeButton_->setStyle(
            ButtonBuilder::Style::medium(ButtonBuilder::Style::CornerType::circle));
        closeButton_->setTitle(platform::system::localized("shareBackButtonTitle"),
                               ui::ControlState::normal);
        closeButton_->setTheme(ButtonBuilder::Theme::blur);
        closeButton_->addAction(ui::ControlEvent::touchUpInside,
                                platform::bindWeak(this, &ShareViewController::tapClose));
    }
    return closeButton_;
}

void ShareViewController::tapClose() {
    // Closing goes through the model's segue, which segueRequested turns into the pop.
    viewModel_->segueType = ShareViewModel::SegueType::close;
}

void ShareViewController::soundControlTapped(SoundControlProtocol&) {
    viewModel_->toggleMute();
}

void ShareViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The video child is added before layout places its view and is told it moved after. bind()
    // runs before save(), so the save's publications reach this screen.
    addChild(videoVC_);
    layout();
    videoVC_->didMove(this);
    bind();
    viewModel_->save();
}

void ShareViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The navigation bar stays hidden while this screen shows, and viewDidDisappear restores it.
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
    auto params = viewModel_->sharingAnalytics();
    // The screen name is set on a copy for this event only; the model's analytics keep
    // "processing".
    params.insert_or_assign(PeAnalytics::PropertyKey::screen_name,
                            std::string("ShareViewController"));
    PeAnalytics::log(PeAnalytics::Event::sharing_screen_viewed, params);
    // viewIsAppeared drives playback through appearedChanged, so the video plays only while
    // visible.
    viewModel_->viewIsAppeared = true;
}

void ShareViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(false, animated);
    viewModel_->viewIsAppeared = false;
}

void ShareViewController::layout() {
    const auto& root = view();
    root->setBackgroundColor(namedColor("black"));
    addConstrainedSubviews(*root, {contentView(), closeButton(), shareCommandView()});
    // The priority-250 pull keeps the command row just under the video when there is room. The
    // required greater-or-equal constraint keeps it from overlapping the video, and its bottom
    // stays pinned to the safe area.
    ui::LayoutConstraint::activate({shareCommandView()
                                        ->topAnchor()
                                        .constraintEqualTo(contentView()->bottomAnchor())
                                        ->withPriority(250)});
    ui::LayoutConstraint::activate({
        closeButton()->leadingAnchor().constraintEqualTo(root->leadingAnchor(),
                                                         ui_.horizontalInsetM),
        closeButton()->topAnchor().constraintEqualTo(contentView()->topAnchor(), ui_.topInsetM),
        contentView()->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        contentView()->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        contentView()->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor()),
        shareCommandView()->topAnchor().constraintGreaterThanOrEqualTo(
            contentView()->bottomAnchor()),
        shareCommandView()->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 12),
        shareCommandView()->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -12),
        shareCommandView()->bottomAnchor().constraintEqualTo(
            root->safeAreaLayoutGuide().bottomAnchor(), ui_.bottomInsetS),
    });
}

void ShareViewController::bind() {
    using platform::reactive::observe;
    using Self = ShareViewController;
    auto main = dispatch::mainQueue();
    auto& model = *viewModel_;
    cancellable_.insert(observe(model.videoUrl.publisher(), main, this, &Self::videoUrlChanged));
    // The rating prompt, once the screen has become visible; it holds nothing of the screen.
    cancellable_.insert(model.askRate.publisher()
                            .removeDuplicates()
                            .filter([](const bool& ask) { return ask; })
                            .receiveOn(main)
                            .sink([askForRate = services_.askForRate](const bool&) {
                                if (askForRate) askForRate();
                            }));
    cancellable_.insert(
        observe(model.isVideoMuted.publisher(), main, this, &Self::videoMutedChanged));
    cancellable_.insert(
        observe(model.isTappedMuteButton.publisher(), main, this, &Self::muteButtonTapped));
    cancellable_.insert(observe(model.segueType.publisher(), main, this, &Self::segueRequested));
    cancellable_.insert(observe(model.share.publisher(), main, this, &Self::shareRequested));
    cancellable_.insert(observe(model.alert.publisher(), main, this, &Self::alertChanged));
    cancellable_.insert(
        observe(model.viewIsAppeared.publisher(), main, this, &Self::appearedChanged));
}

void ShareViewController::videoUrlChanged(const std::optional<std::filesystem::path>& url) {
    if (!url) return;
    // The file is taken from the model's current value. Stopping then playing restarts playback on
    // the new file.
    videoVC_->mainURL = viewModel_->videoUrl.get();
    videoVC_->stopMain();
    videoVC_->playMain();
}

void ShareViewController::videoMutedChanged(bool muted) {
    contentView()->soundView()->setVideoMuted(muted);
    videoVC_->isMainMuted = muted;
    // A player may not exist yet, so isMainMuted holds the state for when it does.
    if (videoVC_->mainPlayer) videoVC_->mainPlayer->setMuted(muted);
}

// A tap on the video: the control shows the state as it is now and flashes it.
void ShareViewController::muteButtonTapped(const std::optional<bool>& tapped) {
    // A cleared tap (nullopt) changes nothing.
    if (!tapped) return;
    const auto& sound = contentView()->soundView();
    sound->setVideoMuted(viewModel_->isVideoMuted.get());
    sound->updateIcon();
}

void ShareViewController::segueRequested(const std::optional<ShareViewModel::SegueType>& segue) {
    // Any segue value closes; close and others are not told apart.
    if (segue) close();
}

void ShareViewController::shareRequested(const std::optional<ShareViewModel::Share>& request) {
    if (!request) return;
    // A save request goes to the photo library, and every other type opens the share sheet.
    if (request->type == ShareViewModel::Share::ActionType::save) {
        performSave();
    } else {
        performShare();
    }
}

void ShareViewController::alertChanged(const std::optional<Alert>& alert) {
    if (alert) presentAlert(*alert, *this);
}

void ShareViewController::appearedChanged(bool shown) {
    if (shown) {
        // Each appearance reloads the current file and plays. Disappearing stops playback.
        videoVC_->mainURL = viewModel_->videoUrl.get();
        videoVC_->playMain();
    } else {
        videoVC_->stopMain();
    }
}

void ShareViewController::performSave() {
    // The request is read again from the model, and nothing happens once it has been cleared.
    auto request = viewModel_->share.get();
    if (!request) return;
    saveVideoToPhotos(
        request->url, request->params, platform::media::PhotoLibrary::standard(),
        [](PeAnalytics::Event event, const PeAnalytics::Properties& properties) {
            PeAnalytics::log(event, properties);
        },
        platform::bindWeak(this, &ShareViewController::saveFinished));
}

void ShareViewController::saveFinished(const SaveOutcome& outcome) {
    // The model hears the outcome first. Only a success switches the row to saved, animated over
    // 0.33 seconds, with the screen held strongly by the animation block.
    viewModel_->saveFinished(outcome.success, outcome.reason, outcome.saved);
    if (outcome.success) {
        auto screen = std::static_pointer_cast<ShareViewController>(shared_from_this());
        ui::animate(0.33, [screen] { screen->shareCommandView()->showSuccessSaved(true); });
    }
}

void ShareViewController::performShare() {
    auto request = viewModel_->share.get();
    if (!request) return;
    // The panel is kept so the destructor can remove it, and shareClosed drops it when the sheet
    // closes.
    sharePanel_ = presentShareSheet(request->url, request->params, *this, services_,
                                    platform::bindWeak(this, &ShareViewController::shareClosed));
}

void ShareViewController::shareClosed() {
    sharePanel_.reset();
}

void ShareViewController::close() {
    // Back to the catalogue when it is in this stack, else to the main tab bar.
    auto navigation = navigationController();
    if (!navigation) return;
    // The catalogue is preferred, then the main tab bar. With neither in the stack, or no
    // navigation controller, nothing happens.
    if (auto catalogue = navigation->first<DanceViewController>()) {
        navigation->popToViewController(catalogue, true);
    } else if (auto tabBar = navigation->first<DefaultTabBarController>()) {
        navigation->popToViewController(tabBar, true);
    }
}

}  // namespace korvane
