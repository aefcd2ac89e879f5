/*
 * Builds the views for settings rows: a custom two-state switch and four row cells, each on a
 * black background, with content inset 24 points from the cell's edges by layout constraints. The
 * switch flips its own state when a touch ends inside it. A switch row then reads that new state
 * in its touch-up-inside action and passes it first to its completion, then to its weakly held
 * delegate. A click row runs its completion from its button or from a tap anywhere else on the
 * row. The cells only hold and forward callbacks; what those callbacks change is decided by
 * whoever fills them in.
 */
#include "app/engagement/settings_cells.h"

#include "app/ui/palette.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/copyable_label.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"
#include "platform/ui/gfx/assets.h"
#include "platform/ui/layout/layout_constraint.h"

namespace korvane {

namespace ui = platform::ui;

namespace {

// Leading and trailing gap, in points, used for the content of every row.
constexpr double kSettingsCellInset = 24;

std::shared_ptr<ui::Label> makeSettingsTitleLabel() {
    auto label = std::make_shared<ui::Label>();
    label->setTextColor(platform::Color::white());
    label->setFont(ui::Font::system(17));
    // Turned off so that the anchor constraints each cell activates decide the label's frame.
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    return label;
}

void prepareSettingsCell(ui::View& cell) {
    cell.setBackgroundColor(Palette::black());
}

}  // namespace

// MARK: switch

SettingsSwitch::SettingsSwitch() {
    // With the 31-point height, the radius is 15.5, which gives the track fully rounded ends.
    setCornerRadius(size.height / 2);
    setBackgroundColor(platform::Color::white().withAlpha(0.16f));
    thumb_ = std::make_shared<ui::View>();
    thumb_->setBackgroundColor(platform::Color::white());
    // The thumb is 4 points smaller than the track (27 for a 31-point track), so its radius is
    // 13.5 and it sits inside a 2-point margin.
    thumb_->setCornerRadius((size.height - 4) / 2);
    // The thumb takes no touches, so a tap on it still reaches the switch control.
    thumb_->setUserInteractionEnabled(false);
    addSubview(thumb_);
}

void SettingsSwitch::setOn(bool on) {
    on_ = on;
    // On shows the primary color; off returns to the 16 percent white track set in the
    // constructor.
    setBackgroundColor(on ? Palette::primary() : platform::Color::white().withAlpha(0.16f));
    // The thumb's position depends on on_, so layoutSubviews must run again to move it.
    setNeedsLayout();
}

void SettingsSwitch::didEndTracking(bool inside) {
    // Flips only when the touch ended inside and the control is enabled; a touch that ends
    // outside, or a disabled switch, keeps the current state.
    if (inside && isEnabled()) setOn(!on_);
}

void SettingsSwitch::layoutSubviews() {
    const double knob = size.height - 4;
    // Example with a 51-point track: off puts the thumb at x = 2, and on puts it at 51 - 27 - 2 =
    // 22, leaving 2 points on the trailing side.
    const double x = on_ ? bounds().size.width - knob - 2 : 2;
    thumb_->setFrame({x, 2, knob, knob});
}

// MARK: cells

LinkSettingCell::LinkSettingCell() {
    prepareSettingsCell(*this);
    titleLabel_ = makeSettingsTitleLabel();
    // The arrow is tinted 48 percent white and fixed at 20 by 20 points by the constraints below.
    arrowImageView_ = std::make_shared<ui::ImageView>(ui::findNamedImage("picRight"));
    arrowImageView_->setTintColor(platform::Color::white().withAlpha(0.48f));
    arrowImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(titleLabel_);
    addSubview(arrowImageView_);
    ui::LayoutConstraint::activate({
        titleLabel_->leadingAnchor().constraintEqualTo(leadingAnchor(), kSettingsCellInset),
        titleLabel_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        arrowImageView_->trailingAnchor().constraintEqualTo(trailingAnchor(), -kSettingsCellInset),
        arrowImageView_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        arrowImageView_->widthAnchor().constraintEqualToConstant(20),
        arrowImageView_->heightAnchor().constraintEqualToConstant(20),
    });
}

SwitchSettingCell::SwitchSettingCell() {
    prepareSettingsCell(*this);
    titleLabel_ = makeSettingsTitleLabel();
    switchButton_ = std::make_shared<SettingsSwitch>();
    switchButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(titleLabel_);
    addSubview(switchButton_);
    ui::LayoutConstraint::activate({
        titleLabel_->leadingAnchor().constraintEqualTo(leadingAnchor(), kSettingsCellInset),
        titleLabel_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        switchButton_->trailingAnchor().constraintEqualTo(trailingAnchor(), -kSettingsCellInset),
        switchButton_->centerYAnchor().constraintEqualTo(centerYAnchor()),
    });
    // The cell owns the switch, so the switch's action never outlives the cell.
    switchButton_->addAction(ui::ControlEvent::touchUpInside, [this] { togglSwitch(); });
}

void SwitchSettingCell::togglSwitch() {
    // By the time this action runs, didEndTracking has already flipped the switch, so this is the
    // new state.
    const bool on = switchButton_->isOn();
    // Completion runs before the delegate because the settings screen's delegate path rebuilds the
    // list from stored state; storing the value first makes the rebuilt switch show it.
    if (completion) completion(on);
    // The delegate is weak; once it is released, this step is skipped.
    if (auto listener = delegate.lock()) listener->switchDidChange(on);
}

ContactUsCell::ContactUsCell(std::shared_ptr<ui::Pasteboard> pasteboard) {
    prepareSettingsCell(*this);
    // Unlike the other cells, the title is a CopyableLabel built over the given pasteboard, so its
    // color and font are set here rather than by makeSettingsTitleLabel.
    titleLabel_ = std::make_shared<ui::CopyableLabel>(std::move(pasteboard));
    titleLabel_->setTextColor(platform::Color::white());
    titleLabel_->setFont(ui::Font::system(17));
    titleLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(titleLabel_);
    // Pinning both the leading and trailing edges bounds the label's width; the other cells pin
    // their titles only at the leading edge.
    ui::LayoutConstraint::activate({
        titleLabel_->leadingAnchor().constraintEqualTo(leadingAnchor(), kSettingsCellInset),
        titleLabel_->trailingAnchor().constraintEqualTo(trailingAnchor(), -kSettingsCellInset),
        titleLabel_->centerYAnchor().constraintEqualTo(centerYAnchor()),
    });
}

ClickSettingCell::ClickSettingCell() {
    prepareSettingsCell(*this);
    button_ = std::make_shared<ui::Button>();
    button_->setTitleColor(Palette::blue(), ui::ControlState::normal);
    // The normal title is blue, while the pressed and selected states share one light grey.
    button_->setTitleColor(platform::Color::fromRGBA8(0xd3, 0xd3, 0xd3),
                           ui::ControlState::highlighted);
    button_->setTitleColor(platform::Color::fromRGBA8(0xd3, 0xd3, 0xd3),
                           ui::ControlState::selected);
    button_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(button_);
    ui::LayoutConstraint::activate({
        button_->leadingAnchor().constraintEqualTo(leadingAnchor(), kSettingsCellInset),
        button_->centerYAnchor().constraintEqualTo(centerYAnchor()),
    });
    // This is the button's own path; the recognizer below covers the rest of the row.
    button_->addAction(ui::ControlEvent::touchUpInside, [this] { tapCell(); });
    // A tap elsewhere on the row does what the button does; a tap on the button itself is the
    // button's alone, so it runs once.
    addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& tap) {
            // Only a finished tap counts; the recognizer's earlier states are ignored.
            if (tap.state() != ui::GestureState::ended) return;
            // The tap point is converted into the button's coordinates and checked against its
            // bounds, so a tap that already fired the button's action does not run tapCell a
            // second time.
            if (button_->bounds().contains(tap.locationIn(button_.get()))) return;
            tapCell();
        }));
}

void ClickSettingCell::tapCell() {
    // With no completion set, a tap does nothing.
    if (completion) completion();
}

}  // namespace korvane
