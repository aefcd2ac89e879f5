/*
 * Builds a bottom sheet: a container screen that wraps one child controller in a panel pinned to
 * the bottom edge, over a full-size backdrop view. The panel's vertical position is one constraint
 * constant, and setPanelOffset is the single place that changes it, always together with the
 * child's bottom safe-area inset. viewDidLoad places the panel below the screen, viewDidAppear
 * slides it up, panGesture moves it with the finger, and hide slides it out before dismissing
 * without animation. BSChildViewController and its titled subclass supply the close button, titles
 * and a dismissal that goes through the container's hide.
 */
#include "app/ui/bottom_sheet.h"

#include "app/core/palette.h"
#include "app/ui/theme_button.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/gestures/pan_gesture_recognizer.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"

namespace korvane {

using namespace platform::ui;
using platform::Color;

namespace {
// Durations in seconds for the slide-in with the backdrop dimming, the spring-back after a short
// drag, and the slide-out before dismissal.
constexpr double kShowDuration = 0.3;
constexpr double kReturnDuration = 0.2;
constexpr double kHideDuration = 0.1;
// Applied only to the panel's two top corners, in viewDidLoad's later layout passes through
// viewDidLayoutSubviews.
constexpr double kPanelCornerRadius = 20;
}  // namespace

// --- BSViewController --------------------------------------------------------------------------

BSViewController::BSViewController(std::shared_ptr<ViewController> child)
    : child_(std::move(child)) {
    // Over-full-screen keeps the presenting screen visible under this root, whose background
    // starts clear and is only dimmed by showBackdrop.
    setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    setModalTransitionStyle(ModalTransitionStyle::crossDissolve);
}

void BSViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const ViewPtr& root = view();
    // With no background the presenter shows through until the appear animation darkens the root.
    root->setBackgroundColor(std::nullopt);

    // The layout: a full-size backdrop behind a panel pinned to the bottom edge.
    tapView_ = std::make_shared<View>();
    tapView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The backdrop is added before the panel, so it lies beneath it and only touches outside the
    // panel reach its tap recognizer.
    root->addSubview(tapView_);
    contentView_ = std::make_shared<View>();
    contentView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(contentView_);
    // root.bottom = panel.bottom + constant: a negative constant pushes the panel down.
    bottomConstraint_ = root->bottomAnchor().constraintEqualTo(contentView_->bottomAnchor());
    // The fitting-size height is the weakest rule here, so the child's constraints set the panel's
    // height, while the top anchor's greater-or-equal rule caps it at the screen's height.
    LayoutConstraint::activate({
        tapView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        tapView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        tapView_->topAnchor().constraintEqualTo(root->topAnchor()),
        tapView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        contentView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        contentView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        contentView_->topAnchor().constraintGreaterThanOrEqualTo(root->topAnchor()),
        // The panel is as short as its content allows.
        contentView_->heightAnchor().constraintEqualToConstant(0)->withPriority(
            layout_priority::fittingSizeLevel),
        bottomConstraint_,
    });
    // A tap on the backdrop runs hide with no completion.
    tapView_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        platform::bindWeak(this, &BSViewController::topViewTap)));

    // 1. Backdrop and panel.
    tapView_->setBackgroundColor(std::nullopt);
    contentView_->setAlpha(1);
    // 2. The child inside the panel.
    addChild(child_);
    const ViewPtr& childView = child_->view();
    contentView_->addSubview(childView);
    child_->didMove(this);
    // Pinning all four edges makes the panel exactly the child's size, so the child's own vertical
    // chain of constraints decides how tall the sheet is.
    if (childView->superview()) {
        LayoutConstraint::activate({
            childView->bottomAnchor().constraintEqualTo(contentView_->bottomAnchor()),
            childView->topAnchor().constraintEqualTo(contentView_->topAnchor()),
            childView->leftAnchor().constraintEqualTo(contentView_->leftAnchor()),
            childView->rightAnchor().constraintEqualTo(contentView_->rightAnchor()),
        });
        childView->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    // 3. Dragging the panel.
    auto pan =
        std::make_shared<PanGestureRecognizer>(platform::bindWeak(this, &BSViewController::panned));
    // Returning false keeps this drag from being recognized together with any other recognizer,
    // including any inside the child.
    pan->shouldRecognizeSimultaneously = [](GestureRecognizer&, GestureRecognizer&) {
        return false;
    };
    contentView_->addGestureRecognizer(pan);
    // 4. The panel starts below the screen.
    setPanelOffset(-childView->frame().height());
    // 5. At once.
    root->layoutIfNeeded();
}

// Sets the offset and mirrors negative offsets into the child's bottom safe-area inset. For
// example, an offset of 0 gives an inset of 0, an offset of -300 gives -300, and a positive offset
// leaves the inset at 0. Only a loaded child is touched, so calling this before the child's view
// exists moves the panel alone.
void BSViewController::setPanelOffset(double constant) {
    bottomConstraint_->setConstant(constant);
    // The panel keeps the safe area it has at rest while it moves below the screen's edge, so
    // its height stays that of its content.
    if (child_ && child_->isViewLoaded()) {
        platform::EdgeInsets insets = child_->view()->additionalSafeAreaInsets();
        insets.bottom = std::min(0.0, constant);
        child_->view()->setAdditionalSafeAreaInsets(insets);
    }
}

// The offset is set outside the animation block, and showBackdrop's layoutIfNeeded inside it turns
// the jump into a 0.3-second slide together with the backdrop fade. Setting the offset inside the
// block would change nothing visible.
void BSViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    setPanelOffset(0);
    animate(kShowDuration, platform::bindWeak(this, &BSViewController::showBackdrop));
}

void BSViewController::showBackdrop() {
    view()->setBackgroundColor(Palette::black().withAlpha(0.72f));
    // This layout pass inside the animation block is what moves the panel from its hidden offset
    // to 0.
    view()->layoutIfNeeded();
}

void BSViewController::hideBackdrop() {
    // Laying out first applies the hidden offset set by hide within the 0.1-second animation,
    // while the background clears.
    view()->layoutIfNeeded();
    view()->setBackgroundColor(Color::clear());
}

// Used as the spring-back animation block: it applies the restored offset.
void BSViewController::layOut() {
    view()->layoutIfNeeded();
}

void BSViewController::panned(GestureRecognizer& gesture) {
    // The only recognizer with this action is the PanGestureRecognizer made in viewDidLoad, which
    // is what the cast relies on.
    panGesture(static_cast<PanGestureRecognizer&>(gesture));
}

void BSViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // contentView_ is null until viewDidLoad builds it.
    if (!contentView_) return;
    // Rounding again on every layout keeps the mask matched to the panel's current size.
    roundCorners(*contentView_, RectCorner::topLeft | RectCorner::topRight, kPanelCornerRadius);
    // This frame becomes the panel's rest frame, which the end of a drag uses for the 30 %
    // threshold.
    originBeforeAnimation_ = contentView_->frame();
}

void BSViewController::panGesture(PanGestureRecognizer& gesture) {
    const ViewPtr& root = view();
    double y = gesture.locationIn(root.get()).y;
    switch (gesture.state()) {
        case GestureState::began:
            // Snapshots the offset and the touch point, so every later change is measured from the
            // start of this drag.
            bottomConstrainValueBeforePan_ = bottomConstraint_->constant();
            touchYPointBeforePan_ = y;
            // The panel keeps its height while the finger moves it.
            originBeforeAnimation_ = contentView_->frame();
            // The lock is made only once per drag and is released on ended or cancelled, so
            // repeated begins never stack height constraints.
            if (!dragHeight_) {
                dragHeight_ = contentView_->heightAnchor().constraintEqualToConstant(
                    originBeforeAnimation_.height());
                dragHeight_->setActive(true);
            }
            break;
        case GestureState::changed: {
            // A positive difference is a downward drag. For example, with a start offset of 0 and
            // the finger 80 points lower, the offset becomes -80. Moving back above the start
            // point leaves the last offset in place.
            double d = y - touchYPointBeforePan_;
            // The panel never rises above where it was when the pan began.
            if (d > 0) setPanelOffset(bottomConstrainValueBeforePan_ - d);
            break;
        }
        case GestureState::ended:
        case GestureState::cancelled: {
            // The height lock is dropped before the decision, so the fitting-size height and the
            // safe-area rule apply again.
            if (dragHeight_) {
                dragHeight_->setActive(false);
                dragHeight_.reset();
            }
            double d = y - touchYPointBeforePan_;
            double velocity = gesture.velocityIn(root.get()).y;
            // A velocity of 0.2 × v > 300 means faster than 1500 points per second. For example,
            // 1600 gives 320 and hides whatever the distance. Otherwise a drag of more than 30 %
            // of the rest height hides too: with a 400-point panel, 121 points is enough.
            if (velocity * 0.2 > 300) {
                hide();
            } else if (d > 0.3 * originBeforeAnimation_.height()) {
                hide();
            } else {
                // A short, slow drag returns to the offset held when the pan began and animates
                // the way back over 0.2 seconds.
                setPanelOffset(bottomConstrainValueBeforePan_);
                animate({.duration = kReturnDuration},
                        platform::bindWeak(this, &BSViewController::layOut));
            }
            break;
        }
        default:
            break;
    }
}

void BSViewController::topViewTap() {
    hide();
}

// Setting the offset to minus the child's height puts the panel just below the screen. The
// 0.1-second block slides it there and clears the backdrop, and dismissHidden runs as the
// animation's completion. This needs a non-null child_.
void BSViewController::hide(std::function<void()> completion) {
    setPanelOffset(-child_->view()->frame().height());
    animate(kHideDuration, platform::bindWeak(this, &BSViewController::hideBackdrop),
            platform::bindWeak(this, &BSViewController::dismissHidden, std::move(completion)));
}

void BSViewController::dismissHidden(const std::function<void()>& completion) {
    // The dismissal runs without animation because the panel has already slid away. An empty
    // completion is skipped.
    ViewController::dismiss(false, [completion] {
        if (completion) completion();
    });
}

// --- BSChildViewController ---------------------------------------------------------------------

BSChildViewController::BSChildViewController() = default;
BSChildViewController::~BSChildViewController() = default;

void BSChildViewController::didCreate() {
    ViewController::didCreate();
    // Touching the view loads it: viewDidLoad runs now, with the subclass's state in place.
    view()->setTranslatesAutoresizingMaskIntoConstraints(false);
}

// The button is created on the first call, and later calls return the same one, so setupTitles can
// anchor to the button that setupCloseButton placed.
const std::shared_ptr<ThemeButton>& BSChildViewController::closeButton() {
    if (!closeButton_) {
        closeButton_ = ThemeButton::createClose();
        closeButton_->addAction(ControlEvent::touchUpInside,
                                platform::bindWeak(this, &BSChildViewController::tapCloseButton));
    }
    return closeButton_;
}

void BSChildViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupCloseButton();
}

void BSChildViewController::setupCloseButton() {
    const ViewPtr& root = view();
    root->setBackgroundColor(Palette::hole());
    const auto& button = closeButton();
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(button);
    // A 44-point square inset by closeInset from the top and trailing edges.
    LayoutConstraint::activate({
        button->topAnchor().constraintEqualTo(root->topAnchor(), config_.closeInset),
        button->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -config_.closeInset),
        button->widthAnchor().constraintEqualToConstant(44),
        button->heightAnchor().constraintEqualToConstant(44),
    });
}

void BSChildViewController::tapCloseButton() {
    // Goes through this class's dismiss, so inside a sheet the close button plays the slide-out.
    dismiss(true, {});
}

void BSChildViewController::dismiss(bool animated, Completion completion) {
    // Outside a BSViewController parent, the base dismissal runs with the given flag and
    // completion.
    if (auto* sheet = dynamic_cast<BSViewController*>(parent())) {
        sheet->hide(std::move(completion));
        return;
    }
    ViewController::dismiss(animated, std::move(completion));
}

// --- SheetWithTitlesChildViewController --------------------------------------------------------

const std::shared_ptr<Label>& SheetWithTitlesChildViewController::titleLabel() {
    // The title is 22-point bold white on one line, with a minimum scale factor of 0.5.
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::system(22, FontWeight::bold));
        titleLabel_->setTextColor(Color::white());
        titleLabel_->setNumberOfLines(1);
        titleLabel_->setTextAlignment(TextAlignment::left);
        titleLabel_->setMinimumScaleFactor(0.5);
    }
    return titleLabel_;
}

const std::shared_ptr<Label>& SheetWithTitlesChildViewController::subtitleLabel() {
    // The subtitle is 15-point white and may wrap to two lines.
    if (!subtitleLabel_) {
        subtitleLabel_ = std::make_shared<Label>();
        subtitleLabel_->setFont(Font::system(15));
        subtitleLabel_->setTextColor(Color::white());
        subtitleLabel_->setNumberOfLines(2);
        subtitleLabel_->setTextAlignment(TextAlignment::left);
    }
    return subtitleLabel_;
}

void SheetWithTitlesChildViewController::viewDidLoad() {
    // The base viewDidLoad runs first so the close button is already a subview of the root, which
    // the title's trailing constraint to that button needs.
    BSChildViewController::viewDidLoad();
    setupTitles();
}

void SheetWithTitlesChildViewController::setupTitles() {
    const ViewPtr& root = view();
    const auto& title = titleLabel();
    const auto& subtitle = subtitleLabel();
    const auto& button = closeButton();
    title->setTranslatesAutoresizingMaskIntoConstraints(false);
    subtitle->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The title sits 17 points from the top and ends 8 points before the close button. The
    // subtitle sits 8 points below it and shares its trailing edge, so neither runs under the
    // button. No bottom edge is set here, which leaves subclasses to close the chain.
    root->addSubview(title);
    root->addSubview(subtitle);
    // The close button's own four constraints are already active (setupCloseButton).
    LayoutConstraint::activate({
        title->leadingAnchor().constraintEqualTo(root->leadingAnchor(), config_.horizontalInsetL),
        title->topAnchor().constraintEqualTo(root->topAnchor(), 17),
        title->trailingAnchor().constraintEqualTo(button->leadingAnchor(), -8),
        subtitle->leadingAnchor().constraintEqualTo(root->leadingAnchor(),
                                                    config_.horizontalInsetL),
        subtitle->topAnchor().constraintEqualTo(title->bottomAnchor(), 8),
        subtitle->trailingAnchor().constraintEqualTo(title->trailingAnchor()),
    });
}

}  // namespace korvane
