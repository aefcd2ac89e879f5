/*
 * Builds and drives the processing screen: a randomly chosen animated picture above a progress
 * bubble and a second bubble, stacked at the bottom, with a close button at the top left. Each
 * view is made lazily by its getter and kept, so layout, the stack and the bindings share one
 * instance of each. viewDidLoad subscribes to the view model's segue, alert and progress
 * publishers on the main queue and lays out the views before it asks the model to bind. Navigation
 * goes through the Makers callbacks: the share screen is pushed or presented, and closing is
 * handed back to the caller.
 */
#include "app/screens/processing_view_controller.h"

#include <random>

#include "app/core/console_line.h"
#include "app/core/named_colors.h"
#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/bubble_view.h"
#include "app/ui/circle_progress.h"
#include "app/ui/theme_button.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/base/fatal.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/media/animated_image_view.h"
#include "platform/ui/screens/navigation_controller.h"

namespace korvane {

namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

// The animated picture "cat<n>.gif" among the app's images.
fs::path processingPicturePath(int index) {
    return platform::storage::AppFolders::current().resources / "images" /
           ("cat" + std::to_string(index) + ".gif");
}

}  // namespace

// Creates the controller through the UI layer's factory, moving the model and the makers into the
// constructor.
std::shared_ptr<ui::ViewController> makeProcessingScreen(std::shared_ptr<ProcessingViewModel> model,
                                                         ProcessingViewController::Makers makers) {
    return ui::ViewController::create<ProcessingViewController>(std::move(model),
                                                                std::move(makers));
}

ProcessingViewController::ProcessingViewController(std::shared_ptr<ProcessingViewModel> viewModel,
                                                   Makers makers)
    : viewModel_(std::move(viewModel)), makers_(std::move(makers)) {
    // Without a supplied pickPicture, each call draws a uniform index in [0, pictureCount - 1]
    // from std::random_device; catImageView calls it only once, when it first builds the view.
    if (!makers_.pickPicture) {
        makers_.pickPicture = [] {
            std::random_device source;
            return std::uniform_int_distribution<int>(0, pictureCount - 1)(source);
        };
    }
    printConsoleLine("init ProcessingViewController");
}

ProcessingViewController::~ProcessingViewController() {
    printConsoleLine("deinit ProcessingViewController");
}

PeAnalytics::Properties ProcessingViewController::analyticsParams() const {
    return viewModel_->sharingAnalytics();
}

// Each lazy getter builds its view on the first call and returns the same instance afterwards, so
// the stack and the constraints refer to the views that are actually shown.
const std::shared_ptr<ProcessingBubbleView>& ProcessingViewController::processingBubbleView() {
    if (!processingBubbleView_) processingBubbleView_ = ProcessingBubbleView::create();
    return processingBubbleView_;
}

const std::shared_ptr<SimpleBubbleView>& ProcessingViewController::simpleBubbleView() {
    if (!simpleBubbleView_) simpleBubbleView_ = SimpleBubbleView::create();
    return simpleBubbleView_;
}

// Arranges the picture, the progress bubble and the simple bubble from top to bottom, 8 points
// apart.
const std::shared_ptr<ui::StackView>& ProcessingViewController::stackView() {
    if (!stackView_) {
        stackView_ = std::make_shared<ui::StackView>(
            std::vector<ui::ViewPtr>{catImageView(), processingBubbleView(), simpleBubbleView()});
        stackView_->setAxis(ui::LayoutAxis::vertical);
        stackView_->setSpacing(8);
        stackView_->setDistribution(ui::StackView::Distribution::fill);
    }
    return stackView_;
}

const std::shared_ptr<ui::AnimatedImageView>& ProcessingViewController::catImageView() {
    if (!catImageView_) {
        int index = makers_.pickPicture();
        // An out-of-range pick falls back to picture 1; for example, a pick of -1 or of
        // pictureCount both show picture 1.
        if (index < 0 || index >= pictureCount) index = 1;
        fs::path picture = processingPicturePath(index);
        // A missing file also falls back to picture 1, and if that file is missing too the app
        // stops with a fatal error naming it, so picture 1 has to be among the resources.
        if (!fs::exists(picture)) {
            index = 1;
            picture = processingPicturePath(index);
            if (!fs::exists(picture))
                platform::fatal("Missing app resource: " + picture.filename().string());
        }
        // Records the index actually shown, after any fallback.
        pictureIndex_ = index;
        catImageView_ = std::make_shared<ui::AnimatedImageView>();
        // An unreadable or undecodable file leaves the view empty.
        if (auto bytes = platform::storage::readBytes(picture)) {
            if (auto gif = ui::AnimatedImage::decode(*bytes)) catImageView_->setAnimatedImage(*gif);
        }
        catImageView_->setCornerRadius(24);
        catImageView_->setClipsToBounds(true);
    }
    return catImageView_;
}

const std::shared_ptr<ThemeButton>& ProcessingViewController::closeButton() {
    if (!closeButton_) {
        closeButton_ = ThemeButton::createClose();
        closeButton_->addAction(ui::ControlEvent::touchUpInside,
                                platform::bindWeak(this, &ProcessingViewController::tapClose));
    }
    return closeButton_;
}

void ProcessingViewController::tapClose() {
    viewModel_->tapClose();
}

// The screen's subscriptions and layout are in place before the model's bind runs.
void ProcessingViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    bind();
    layout();
    viewModel_->bind();
}

// The navigation bar is hidden only while this screen is shown; viewWillDisappear shows it again
// for the screen underneath.
void ProcessingViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
}

void ProcessingViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(false, animated);
}

void ProcessingViewController::bind() {
    using platform::reactive::observe;
    using Self = ProcessingViewController;
    auto main = platform::dispatch::mainQueue();
    auto& model = *viewModel_;
    // Every subscription is held in cancellable_ and delivers on the main queue, so the handlers
    // below touch views only on the main thread.
    cancellable_.insert(observe(model.segueType.publisher(), main, this, &Self::segueRequested));
    cancellable_.insert(observe(model.alert.publisher(), main, this, &Self::alertChanged));
    cancellable_.insert(
        observe(model.currentProgress.publisher(), main, this, &Self::progressChanged));
}

void ProcessingViewController::segueRequested(
    const std::optional<ProcessingViewModel::SegueType>& segue) {
    // An empty segue value is ignored, so only an actual request navigates.
    if (segue) navigate(*segue);
}

void ProcessingViewController::alertChanged(const std::optional<Alert>& alert) {
    if (alert) presentAlert(*alert, *this);
}

void ProcessingViewController::progressChanged(double progress) {
    // The value is passed to the progress view unchanged; the getter creates the bubble if a value
    // arrives before layout.
    processingBubbleView()->progressView()->setProgressRate(progress);
}

void ProcessingViewController::navigate(ProcessingViewModel::SegueType segue) {
    switch (segue) {
        case ProcessingViewModel::SegueType::shareView: {
            // The production's own movie: the records' may be another production's by now.
            if (!makers_.shareScreen) return;
            auto share = makers_.shareScreen(viewModel_->sharingAnalytics(), viewModel_->movie());
            // A maker that returns no screen leaves the user on this screen.
            if (!share) return;
            // Inside a navigation stack the share screen is pushed; without one it is presented
            // full screen with a cross-dissolve.
            if (auto navigation = navigationController()) {
                navigation->pushViewController(share, true);
            } else {
                share->setModalTransitionStyle(ui::ModalTransitionStyle::crossDissolve);
                share->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
                present(share, true);
            }
            break;
        }
        case ProcessingViewModel::SegueType::close:
            // Closing is left entirely to the caller's close maker; without one the close segue
            // does nothing.
            if (makers_.close) makers_.close(*this);
            break;
    }
}

void ProcessingViewController::layout() {
    const auto& root = view();
    root->setBackgroundColor(namedColor("black"));
    // The cat is arranged in the stack, which places it by constraints already.
    addConstrainedSubviews(*root, {closeButton(), stackView()});
    // The picture's height is tied to its width, so it stays square. The stack is pinned 16 points
    // in from each side and to the bottom safe area, with no top constraint, so its height comes
    // from its content.
    ui::LayoutConstraint::activate({
        catImageView()->heightAnchor().constraintEqualTo(catImageView()->widthAnchor()),
        closeButton()->leadingAnchor().constraintEqualTo(root->leadingAnchor(),
                                                         ui_.horizontalInsetL),
        closeButton()->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor(),
                                                     ui_.topInsetL),
        stackView()->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
        stackView()->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        stackView()->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor(),
                                                      ui_.bottomInsetS),
    });
}

}  // namespace korvane
