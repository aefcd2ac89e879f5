/*
 * Builds the tutorial screen from two parts made on first use, the full-screen video controller
 * and the skip button, and lays them out once in viewDidLoad. Appearing starts the video and
 * TutorialProgress's watch clock and logs tutorial_viewed. Disappearing stops the video, and a
 * scene returning to the foreground restarts it. The button goes through
 * TutorialProgress::goToCapture, which logs the watch time and sets the shown flag only when the
 * push below reports success.
 */
#include "app/capture/screens/tutorial_view_controller.h"

#include "app/core/config.h"
#include "app/core/console_line.h"
#include "app/ui/theme_button.h"
#include "app/ui/video_view_controller.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/base/fatal.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/storage/app_folders.h"
#include "platform/system/application.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/media/player_view.h"
#include "platform/ui/screens/navigation_controller.h"

namespace korvane {

using namespace platform::ui;
using platform::system::localized;

// An empty clock falls back to the steady clock inside TutorialProgress; an empty factory leaves
// the button without effect.
TutorialViewController::TutorialViewController(TutorialProgress::Clock clock,
                                               CaptureFactory makeCapture)
    : progress_(std::move(clock)), makeCapture_(std::move(makeCapture)) {}

TutorialViewController::~TutorialViewController() {
    printConsoleLine("deinit TutorialViewController");
}

const std::shared_ptr<VideoViewController>& TutorialViewController::videoPreview() {
    // Made on first use, so layout, appearance and foreground handlers all share one player.
    if (!videoPreview_) {
        videoPreview_ = ViewController::create<VideoViewController>();
        // The video fills the screen behind the button.
        videoPreview_->mainVideoPlayerView()->setVideoGravity(
            platform::ui::VideoGravity::resizeAspectFill);
        const auto video =
            platform::storage::AppFolders::current().resources / "scanning_tutorial.mp4";
        // The error_code overload keeps exists from throwing; a failed lookup reads as false and
        // ends the process just like a missing file.
        std::error_code error;
        if (!std::filesystem::exists(video, error)) {
            platform::fatal("Missing app resource: scanning_tutorial.mp4");
        }
        videoPreview_->mainURL = video;
    }
    return videoPreview_;
}

const std::shared_ptr<ThemeButton>& TutorialViewController::mainButton() {
    if (!mainButton_) {
        mainButton_ = ThemeButton::create();
        mainButton_->setStyle(
            ButtonBuilder::Style::large(ButtonBuilder::Style::CornerType::rounded));
        mainButton_->setTheme(ButtonBuilder::Theme::secondary);
        mainButton_->setTitle(localized("tutorialSkipButtonTitle"), ControlState::normal);
        // Bound weakly, so a tap that arrives after the controller is gone does nothing.
        mainButton_->addAction(ControlEvent::touchUpInside,
                               platform::bindWeak(this, &TutorialViewController::goToCapture));
    }
    return mainButton_;
}

void TutorialViewController::viewDidLoad() {
    // The observation lasts as long as the token kept in foregroundObservation_, and it is
    // delivered on the main queue.
    foregroundObservation_ = platform::dispatch::NotificationCenter::defaultCenter().addObserver(
        platform::system::Application::sceneWillEnterForegroundNotification,
        platform::bindWeak(this, &TutorialViewController::enteredForeground),
        platform::dispatch::mainQueue());
    layout();
}

void TutorialViewController::enteredForeground() {
    videoPreview()->playMain();
}

void TutorialViewController::layout() {
    const Config::UI ui;
    const auto& root = view();
    const ViewPtr video = videoPreview()->view();
    video->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Calling mainButton() here creates the button, so the plain mainButton_ uses below are never
    // null.
    mainButton()->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(video);
    root->addSubview(mainButton_);
    pinEdgesToSuperview(*video);
    LayoutConstraint::activate({
        mainButton_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), ui.horizontalInsetL),
        mainButton_->trailingAnchor().constraintEqualTo(root->trailingAnchor(),
                                                        -ui.horizontalInsetL),
        mainButton_->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor(),
                                                      ui.bottomInsetS),
    });
}

void TutorialViewController::viewWillAppear(bool) {
    videoPreview()->playMain();
    progress_.screenWillAppear();
    logEvent(PeAnalytics::Event::tutorial_viewed);
}

void TutorialViewController::viewDidDisappear(bool) {
    videoPreview()->stopMain();
}

void TutorialViewController::goToCapture() {
    // TutorialProgress calls this closure before goToCapture returns. Its false answer, when there
    // is no navigation controller or no factory, leaves the shown flag unset. The push is not
    // animated.
    progress_.goToCapture([this] {
        auto* navigation = navigationController();
        if (!navigation || !makeCapture_) return false;
        navigation->pushViewController(makeCapture_(), false);
        return true;
    });
}

}  // namespace korvane
