/*
 * Builds a modal alert: a dimmed full-screen root with a fixed-width rounded panel centred on it,
 * holding an optional title and message, a thin separator and one row of equally wide buttons.
 * Actions are collected with addAction() before the view loads, since the buttons are made only
 * once in viewDidLoad(). Each button calls tapAction() with its index; the first tap dismisses the
 * alert and hands that action's handler to the dismissal's completion. The controller presents
 * over full screen with a cross-dissolve.
 */
#include "platform/ui/screens/alert_controller.h"

#include "platform/base/bind_weak.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/stack_view.h"

namespace platform::ui {

namespace {
// Panel width in points; its height comes from the constraint chain of texts, separator and button
// row.
constexpr double kPanelWidth = 270;
const Color kPanelColor = Color::fromRGBA8(0x25, 0x25, 0x27);
const Color kSeparator = Color::white().withAlpha(0.16f);
const Color kActionColor = Color::fromRGBA8(0x0a, 0x84, 0xff);
const Color kDestructiveColor = Color::fromRGBA8(0xff, 0x45, 0x3a);
}  // namespace

AlertController::AlertController(std::optional<std::string> title,
                                 std::optional<std::string> message)
    : title_(std::move(title)), message_(std::move(message)) {
    setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    setModalTransitionStyle(ModalTransitionStyle::crossDissolve);
}

bool AlertController::addAction(AlertAction action) {
    // Refused once the view has loaded, because the buttons already built would not show a later
    // action; also refused when maximumActions is reached.
    if (actions_.size() >= maximumActions || isViewLoaded()) return false;
    actions_.push_back(std::move(action));
    return true;
}

void AlertController::viewDidLoad() {
    ViewController::viewDidLoad();
    const ViewPtr& root = view();
    root->setBackgroundColor(Color::black().withAlpha(0.4f));

    auto panel = std::make_shared<View>();
    panel->setBackgroundColor(kPanelColor);
    panel->setCornerRadius(14);
    // Clipping lets the rounded corners cut the button row and separator too.
    panel->setClipsToBounds(true);
    panel->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(panel);

    auto texts = std::make_shared<StackView>();
    texts->setAxis(LayoutAxis::vertical);
    texts->setSpacing(4);
    texts->setAlignment(StackView::Alignment::fill);
    texts->setTranslatesAutoresizingMaskIntoConstraints(false);
    panel->addSubview(texts);
    if (title_) {
        auto label = std::make_shared<Label>();
        label->setText(*title_);
        label->setFont(Font::system(17, FontWeight::semibold));
        label->setTextColor(Color::white());
        label->setTextAlignment(TextAlignment::center);
        label->setNumberOfLines(0);
        texts->addArrangedSubview(label);
    }
    if (message_) {
        auto label = std::make_shared<Label>();
        label->setText(*message_);
        label->setFont(Font::system(13));
        label->setTextColor(Color::white());
        label->setTextAlignment(TextAlignment::center);
        label->setNumberOfLines(0);
        texts->addArrangedSubview(label);
    }

    auto separator = std::make_shared<View>();
    separator->setBackgroundColor(kSeparator);
    separator->setTranslatesAutoresizingMaskIntoConstraints(false);
    panel->addSubview(separator);

    auto row = std::make_shared<StackView>();
    row->setAxis(LayoutAxis::horizontal);
    // Every button gets the same width, so with two actions each takes half the 270-point panel.
    row->setDistribution(StackView::Distribution::fillEqually);
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    panel->addSubview(row);
    for (size_t index = 0; index < actions_.size(); ++index) {
        const AlertAction& action = actions_[index];
        auto button = std::make_shared<Button>();
        button->setTitle(action.title.value_or(""), ControlState::normal);
        Color color =
            action.style == AlertAction::Style::destructive ? kDestructiveColor : kActionColor;
        button->setTitleColor(color, ControlState::normal);
        // The highlighted title keeps the action's colour at half opacity.
        button->setTitleColor(color.withAlpha(0.5f), ControlState::highlighted);
        // Only cancel actions get the semibold title font; default and destructive ones get
        // regular.
        button->titleLabel()->setFont(Font::system(17, action.style == AlertAction::Style::cancel
                                                           ? FontWeight::semibold
                                                           : FontWeight::regular));
        // The index passed here is the action's position in actions_, which cannot change after
        // load because addAction() refuses then.
        button->addAction(ControlEvent::touchUpInside,
                          bindWeak(this, &AlertController::tapAction, index));
        row->addArrangedSubview(button);
        buttons_.push_back(button);
    }

    LayoutConstraint::activate({
        panel->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        panel->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        panel->widthAnchor().constraintEqualToConstant(kPanelWidth),
        texts->topAnchor().constraintEqualTo(panel->topAnchor(), 20),
        texts->leadingAnchor().constraintEqualTo(panel->leadingAnchor(), 16),
        texts->trailingAnchor().constraintEqualTo(panel->trailingAnchor(), -16),
        separator->topAnchor().constraintEqualTo(texts->bottomAnchor(), 20),
        separator->leadingAnchor().constraintEqualTo(panel->leadingAnchor()),
        separator->trailingAnchor().constraintEqualTo(panel->trailingAnchor()),
        separator->heightAnchor().constraintEqualToConstant(0.5),
        row->topAnchor().constraintEqualTo(separator->bottomAnchor()),
        row->leadingAnchor().constraintEqualTo(panel->leadingAnchor()),
        row->trailingAnchor().constraintEqualTo(panel->trailingAnchor()),
        row->heightAnchor().constraintEqualToConstant(actions_.empty() ? 0 : 44),
        row->bottomAnchor().constraintEqualTo(panel->bottomAnchor()),
    });
}

void AlertController::tapAction(size_t index) {
    // Only the first tap counts, so a second tap during the dismissal runs no second handler.
    if (tapped_ || index >= actions_.size()) return;
    tapped_ = true;
    // The handler is copied so the completion owns it and does not read actions_ after dismissal.
    auto handler = actions_[index].handler;
    dismiss(true, [handler] {
        if (handler) handler();
    });
}

}  // namespace platform::ui
