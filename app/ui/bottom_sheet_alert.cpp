/*
 * Shows an Alert either as a bottom sheet with two stacked themed buttons or as a system-style
 * dialog. In the sheet, lazily built buttons feed a vertical stack that sits below the inherited
 * title and subtitle. Each tap copies its action and runs it only as the completion of the sheet's
 * dismissal. presentAlert picks the form from the alert's style.
 */
#include "app/ui/bottom_sheet_alert.h"

#include "app/ui/theme_button.h"
#include "platform/base/bind_weak.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/screens/alert_controller.h"

namespace korvane {

using namespace platform::ui;
using Corner = ButtonBuilder::Style::CornerType;

BottomSheetAlertViewController::BottomSheetAlertViewController(Alert alert)
    : alert_(std::move(alert)) {}

// Built once, as a large rounded button in the secondary theme titled with the first action's
// title.
const std::shared_ptr<ThemeButton>& BottomSheetAlertViewController::firstButton() {
    if (!firstButton_) {
        firstButton_ = ThemeButton::create();
        firstButton_->setStyle(ButtonBuilder::Style::large(Corner::rounded));
        firstButton_->setTheme(ButtonBuilder::Theme::secondary);
        firstButton_->setTitle(alert_.first.title, ControlState::normal);
        firstButton_->addAction(
            ControlEvent::touchUpInside,
            platform::bindWeak(this, &BottomSheetAlertViewController::tapFirst));
    }
    return firstButton_;
}

const std::shared_ptr<ThemeButton>& BottomSheetAlertViewController::secondButton() {
    if (!secondButton_) {
        secondButton_ = ThemeButton::create();
        secondButton_->setStyle(ButtonBuilder::Style::large(Corner::rounded));
        secondButton_->setTheme(ButtonBuilder::Theme::primary);
        // The title is empty when there is no second action or it has no title. The button is
        // still built and stacked, and a tap on it only closes the sheet.
        std::string title = alert_.second && alert_.second->title ? *alert_.second->title : "";
        secondButton_->setTitle(title, ControlState::normal);
        secondButton_->addAction(
            ControlEvent::touchUpInside,
            platform::bindWeak(this, &BottomSheetAlertViewController::tapSecond));
    }
    return secondButton_;
}

const std::shared_ptr<StackView>& BottomSheetAlertViewController::stackView() {
    if (!stackView_) {
        // Both buttons always go into the stack, first above second, 12 points apart and stretched
        // to the stack's width.
        stackView_ =
            std::make_shared<StackView>(std::vector<ViewPtr>{firstButton(), secondButton()});
        stackView_->setAxis(LayoutAxis::vertical);
        stackView_->setSpacing(12);
        stackView_->setAlignment(StackView::Alignment::fill);
        stackView_->setDistribution(StackView::Distribution::equalSpacing);
    }
    return stackView_;
}

void BottomSheetAlertViewController::viewDidLoad() {
    SheetWithTitlesChildViewController::viewDidLoad();
    setupButtons();
}

void BottomSheetAlertViewController::setupButtons() {
    const ViewPtr& root = view();
    const auto& stack = stackView();
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(stack);
    titleLabel()->setText(alert_.title);
    // A missing title or message hides its label, but the stack still hangs from the subtitle's
    // bottom edge.
    titleLabel()->setHidden(!alert_.title);
    subtitleLabel()->setText(alert_.message);
    subtitleLabel()->setHidden(!alert_.message);
    // The stack is 24 points below the subtitle and inset on both sides. Its bottom stays at least
    // 8 points above the safe area, which closes the vertical chain that sets the sheet's height.
    LayoutConstraint::activate({
        stack->topAnchor().constraintEqualTo(subtitleLabel()->bottomAnchor(), 24),
        stack->leadingAnchor().constraintEqualTo(root->leadingAnchor(), config_.horizontalInsetL),
        stack->trailingAnchor().constraintEqualTo(root->trailingAnchor(),
                                                  -config_.horizontalInsetL),
        stack->bottomAnchor().constraintLessThanOrEqualTo(
            root->safeAreaLayoutGuide().bottomAnchor(), -8),
    });
}

void BottomSheetAlertViewController::tapFirst() {
    // The action is copied into the closure and run after the sheet has slid away and been
    // dismissed.
    Alert::Action action = alert_.first;
    dismiss(true, [action] { action.run(); });
}

void BottomSheetAlertViewController::tapSecond() {
    // With no second action, the tap just closes the sheet.
    std::optional<Alert::Action> action = alert_.second;
    dismiss(true, [action] {
        if (action) action->run();
    });
}

void presentAlert(const Alert& alert, ViewController& presenter) {
    // Every style other than alert becomes a sheet. It is presented without animation because the
    // sheet animates itself in viewDidAppear.
    if (alert.style != Alert::Style::alert) {
        auto content = ViewController::create<BottomSheetAlertViewController>(alert);
        auto sheet = ViewController::create<BSViewController>(content);
        presenter.present(sheet, false);
        return;
    }
    auto dialog = ViewController::create<AlertController>(alert.title, alert.message);
    // Cancel and destructive map across, and any other style becomes the default style.
    auto toStyle = [](Alert::Action::Style style) {
        switch (style) {
            case Alert::Action::Style::cancel:
                return AlertAction::Style::cancel;
            case Alert::Action::Style::destructive:
                return AlertAction::Style::destructive;
            default:
                return AlertAction::Style::defaultStyle;
        }
    };
    // Each dialog button runs its own copy of the action, and addAction's result is ignored.
    auto add = [&](const Alert::Action& action) {
        (void)dialog->addAction({action.title, toStyle(action.style), [action] { action.run(); }});
    };
    add(alert.first);
    // The optional second action adds a second dialog button only when present.
    if (alert.second) add(*alert.second);
    presenter.present(dialog, true);
}

}  // namespace korvane
