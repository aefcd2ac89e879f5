/*
 * Shows one onboarding page: a video filling the space above a black button area, a gradient that
 * fades the video into it, page dots, a title and a button. Each subview is built lazily on its
 * first accessor call, and loadView() lays them out. viewDidLoad() subscribes to the view model on
 * the main queue. Appearing reads the shared mute choice and starts playback, disappearing stops
 * it, and the button sets goNext, which calls next() on the delegate. The sound control flips the
 * shared mute choice in the services and in the view model, and the model's observer then updates
 * the control and the player.
 */
#include "app/engagement/screens/onboarding_page.h"

#include "app/core/palette.h"
#include "app/ui/dotted_view.h"
#include "app/ui/theme_button.h"
#include "app/ui/video_view_controller.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/reactive/publisher.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/view/gradient_view.h"

namespace korvane {

namespace ui = platform::ui;

DefaultOnboardingVC::DefaultOnboardingVC(std::shared_ptr<DefaultOnboardingViewModel> viewModel,
                                         OnboardingServices services)
    : configUI_(Config::shared().ui),
      viewModel_(std::move(viewModel)),
      services_(std::move(services)) {}

DefaultOnboardingVC::~DefaultOnboardingVC() = default;

// The controller is created once per page and keeps this page's video path for later playback.
const std::shared_ptr<VideoViewController>& DefaultOnboardingVC::videoPreview() {
    if (!videoPreview_) {
        videoPreview_ = ViewController::create<VideoViewController>();
        videoPreview_->mainVideoPlayerView()->setVideoGravity(ui::VideoGravity::resizeAspectFill);
        videoPreview_->mainURL = viewModel_->videoURL;
    }
    return videoPreview_;
}

const std::shared_ptr<SoundControlView>& DefaultOnboardingVC::soundView() {
    if (!soundView_) {
        soundView_ = SoundControlView::create();
        soundView_->setHidden(!viewModel_->showAudioButton);
        soundView_->setVideoMuted(viewModel_->isOnboardingVideoMuted.get());
        // shared_from_this() needs the page to be owned by a shared_ptr, as ViewController::create
        // does for it.
        soundView_->delegate = std::static_pointer_cast<DefaultOnboardingVC>(shared_from_this());
    }
    return soundView_;
}

const std::shared_ptr<ThemeButton>& DefaultOnboardingVC::mainButton() {
    if (!mainButton_) {
        mainButton_ = ThemeButton::create();
        mainButton_->setStyle(ButtonBuilder::Style::large());
        mainButton_->setTheme(ButtonBuilder::Theme::primary);
        // A weak binding, so the button does not keep the page alive.
        mainButton_->addAction(ui::ControlEvent::touchUpInside,
                               platform::bindWeak(this, &DefaultOnboardingVC::tapMain));
    }
    return mainButton_;
}

const std::shared_ptr<ui::Label>& DefaultOnboardingVC::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<ui::Label>();
        titleLabel_->setTextColor(platform::Color::white());
        // Two lines at 40 points, shrinking to a 0.4 scale (16 points) before the text is cut.
        titleLabel_->setNumberOfLines(2);
        titleLabel_->setTextAlignment(ui::TextAlignment::left);
        titleLabel_->setFont(ui::Font::system(40, ui::FontWeight::bold));
        titleLabel_->setAdjustsFontSizeToFitWidth(true);
        titleLabel_->setMinimumScaleFactor(0.4);
    }
    return titleLabel_;
}

const std::shared_ptr<DottedView>& DefaultOnboardingVC::dotView() {
    if (!dotView_) {
        dotView_ = std::make_shared<DottedView>();
        // The dots show this page's position among all pages, for example the second of three.
        dotView_->setDotsCount(viewModel_->count);
        dotView_->setCurrentIndex(viewModel_->index);
    }
    return dotView_;
}

void DefaultOnboardingVC::loadView() {
    auto view = std::make_shared<ui::View>();
    view->setBackgroundColor(Palette::black());
    setView(view);
    setupLayout();
}

// The layout needs the accessors that build the subviews, so it runs inside loadView(), after the
// root view is set.
void DefaultOnboardingVC::setupLayout() {
    const auto& root = view();
    titleLabel()->setText(viewModel_->title);
    mainButton()->setTitle(viewModel_->buttonTitle, ui::ControlState::normal);

    buttonBackView_ = std::make_shared<ui::View>();
    buttonBackView_->setBackgroundColor(Palette::black());
    gradientView_ = std::make_shared<ui::GradientView>();
    gradientView_->setUserInteractionEnabled(false);
    // Fades from transparent black at the top to opaque black at the bottom, so the video blends
    // into the button area.
    gradientView_->setGradient(
        {{Palette::black().withAlpha(0), Palette::black().withAlpha(1)}, {0, 1}});

    const ui::ViewPtr video = videoPreview()->view();
    video->setBackgroundColor(Palette::black());
    addConstrainedSubviews(*root, {video, soundView(), buttonBackView_, gradientView_, mainButton(),
                                   titleLabel(), dotView()});
    // The gradient's top is not pinned to the root; the chain of dots, title and button, with the
    // button 8 points above the safe area, places it. Its top is 30 above the dots, and the dots
    // are 20 above the title's top. The title is 32 above the button, which sits on the black back
    // view.
    const double inset = configUI_.horizontalInsetL;
    const auto& sound = soundView();
    ui::LayoutConstraint::activate({
        video->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        video->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        video->topAnchor().constraintEqualTo(root->topAnchor()),
        video->bottomAnchor().constraintEqualTo(buttonBackView_->topAnchor()),
        sound->leadingAnchor().constraintEqualTo(video->leadingAnchor()),
        sound->trailingAnchor().constraintEqualTo(video->trailingAnchor()),
        sound->topAnchor().constraintEqualTo(video->topAnchor(), 24),
        sound->bottomAnchor().constraintEqualTo(video->bottomAnchor()),
        buttonBackView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        buttonBackView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        buttonBackView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        buttonBackView_->topAnchor().constraintEqualTo(mainButton()->topAnchor()),
        gradientView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        gradientView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        gradientView_->bottomAnchor().constraintEqualTo(buttonBackView_->topAnchor()),
        dotView()->leadingAnchor().constraintEqualTo(root->leadingAnchor(), inset),
        dotView()->topAnchor().constraintEqualTo(gradientView_->topAnchor(), 30),
        titleLabel()->topAnchor().constraintEqualTo(dotView()->topAnchor(), 20),
        titleLabel()->leadingAnchor().constraintEqualTo(root->leadingAnchor(), inset),
        titleLabel()->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -inset),
        mainButton()->topAnchor().constraintEqualTo(titleLabel()->bottomAnchor(), 32),
        mainButton()->leadingAnchor().constraintEqualTo(root->leadingAnchor(), inset),
        mainButton()->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -inset),
        mainButton()->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor(),
                                                       -8),
        mainButton()->heightAnchor().constraintEqualToConstant(configUI_.largeButtonHeight),
    });
}

void DefaultOnboardingVC::viewDidLoad() {
    NextViewController::viewDidLoad();
    bindViewModel();
}

// The subscriptions are kept in cancellable_, so they last as long as the page and deliver on the
// main queue.
void DefaultOnboardingVC::bindViewModel() {
    using platform::reactive::observe;
    auto main = platform::dispatch::mainQueue();
    cancellable_.insert(
        observe(viewModel_->goNext.publisher(), main, this, &DefaultOnboardingVC::goNextChanged));
    cancellable_.insert(observe(viewModel_->isOnboardingVideoMuted.publisher(), main, this,
                                &DefaultOnboardingVC::videoMutedChanged));
    cancellable_.insert(observe(viewModel_->startPlayback.publisher(), main, this,
                                &DefaultOnboardingVC::playbackChanged));
}

void DefaultOnboardingVC::goNextChanged(bool go) {
    // The model starts with false, and that first value must not advance the flow.
    if (!go) return;
    if (auto listener = delegate.lock()) listener->next();
}

// Keeps the sound control, the flag read for a later player, and any current player in step.
void DefaultOnboardingVC::videoMutedChanged(bool muted) {
    soundView()->setVideoMuted(muted);
    const auto& video = videoPreview();
    video->isMainMuted = muted;
    if (video->mainPlayer) video->mainPlayer->setMuted(muted);
}

void DefaultOnboardingVC::playbackChanged(const std::optional<bool>& start) {
    // The initial empty value means no command yet, and it neither starts nor stops the video.
    if (!start) return;
    if (*start) {
        videoPreview()->playMain();
    } else {
        videoPreview()->stopMain();
    }
}

void DefaultOnboardingVC::viewWillAppear(bool animated) {
    NextViewController::viewWillAppear(animated);
    // Reread on each appearance, so a mute change made on an earlier page carries over to this
    // one.
    if (services_.isVideoMuted) viewModel_->isOnboardingVideoMuted = services_.isVideoMuted();
    viewModel_->startPlayback = std::optional<bool>(true);
    logEvent(PeAnalytics::Event::onboarding_screen_viewed);
}

void DefaultOnboardingVC::viewDidDisappear(bool animated) {
    NextViewController::viewDidDisappear(animated);
    // The pages stay presented under one another, so stopping here is what keeps only the visible
    // page playing.
    viewModel_->startPlayback = std::optional<bool>(false);
}

void DefaultOnboardingVC::tapMain() {
    viewModel_->goNext = true;
}

void DefaultOnboardingVC::soundControlTapped(SoundControlProtocol&) {
    // With no getter the current value counts as muted, so the tap unmutes; with the getter
    // returning false, the tap mutes.
    const bool muted = !(services_.isVideoMuted ? services_.isVideoMuted() : true);
    if (services_.setVideoMuted) services_.setVideoMuted(muted);
    // Setting the model triggers videoMutedChanged(), which updates the control and the player.
    viewModel_->isOnboardingVideoMuted = muted;
}

}  // namespace korvane
