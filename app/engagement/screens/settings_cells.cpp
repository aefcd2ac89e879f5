/*
 * Builds each settings row's views in code and wires its controls to the cell's callbacks. Every
 * constructor first calls prepareSettingsCell for the black background and the bottom separator,
 * then adds its own parts to the content view and pins them with constraints. The switch and click
 * cells bind their control actions in create() through bindWeak. That binding needs a shared_ptr
 * that owns the cell, which the constructor does not yet have. Each prepareForReuse clears the
 * callbacks a row set, so a reused cell cannot run the previous row's completion.
 */
#include "app/engagement/screens/settings_cells.h"

#include "app/core/palette.h"
#include "platform/base/bind_weak.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/copyable_label.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/switch.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"
#include "platform/ui/layout/layout_constraint.h"

namespace korvane {

namespace ui = platform::ui;

namespace {

// This is the leading inset for titles, the button and the separator. Trailing parts use its
// negative, because a trailing constraint's constant moves the view toward the leading side.
constexpr double kSettingsCellInset = 24;

// The link and switch cells share this label. ContactUsCell sets the same colour and font by hand
// because its label is a CopyableLabel.
std::shared_ptr<ui::Label> makeSettingsTitleLabel() {
    auto label = std::make_shared<ui::Label>();
    label->setTextColor(platform::Color::white());
    label->setFont(ui::Font::system(17));
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    return label;
}

// "black" behind the row, no selection look, and the separator along the bottom.
void prepareSettingsCell(ui::CollectionViewCell& cell) {
    cell.setBackgroundColor(Palette::black());
    cell.contentView().setBackgroundColor(Palette::black());
    // The separator is a half-point view pinned to the content view's bottom, so it follows the
    // row's height. It takes no touches, so taps near the bottom still reach the row's own parts.
    auto line = std::make_shared<ui::View>();
    line->setBackgroundColor(platform::Color::white().withAlpha(0.12f));
    line->setUserInteractionEnabled(false);
    // This is turned off so that only the constraints activated below place the line.
    line->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::View& content = cell.contentView();
    content.addSubview(line);
    ui::LayoutConstraint::activate({
        line->leadingAnchor().constraintEqualTo(content.leadingAnchor(), kSettingsCellInset),
        line->trailingAnchor().constraintEqualTo(content.trailingAnchor()),
        line->bottomAnchor().constraintEqualTo(content.bottomAnchor()),
        line->heightAnchor().constraintEqualToConstant(0.5),
    });
}

}  // namespace

LinkSettingCell::LinkSettingCell() {
    prepareSettingsCell(*this);
    titleLabel_ = makeSettingsTitleLabel();
    // The arrow is fixed at 20 by 20 points and centred vertically beside the title.
    arrowImageView_ = std::make_shared<ui::ImageView>(ui::findNamedImage("picRight"));
    arrowImageView_->setTintColor(platform::Color::white().withAlpha(0.48f));
    arrowImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::View& content = contentView();
    content.addSubview(titleLabel_);
    content.addSubview(arrowImageView_);
    ui::LayoutConstraint::activate({
        titleLabel_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), kSettingsCellInset),
        titleLabel_->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        arrowImageView_->trailingAnchor().constraintEqualTo(content.trailingAnchor(),
                                                            -kSettingsCellInset),
        arrowImageView_->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        arrowImageView_->widthAnchor().constraintEqualToConstant(20),
        arrowImageView_->heightAnchor().constraintEqualToConstant(20),
    });
}

SwitchSettingCell::SwitchSettingCell(Key) {
    prepareSettingsCell(*this);
    titleLabel_ = makeSettingsTitleLabel();
    switchButton_ = std::make_shared<ui::Switch>();
    switchButton_->setOnTintColor(Palette::primary());
    switchButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::View& content = contentView();
    content.addSubview(titleLabel_);
    content.addSubview(switchButton_);
    ui::LayoutConstraint::activate({
        titleLabel_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), kSettingsCellInset),
        titleLabel_->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        switchButton_->trailingAnchor().constraintEqualTo(content.trailingAnchor(),
                                                          -kSettingsCellInset),
        switchButton_->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
    });
}

std::shared_ptr<SwitchSettingCell> SwitchSettingCell::create() {
    // The action is bound only after make_shared, so bindWeak has an owner to bind against.
    // togglSwitch then reads the switch's state when the action fires.
    auto cell = std::make_shared<SwitchSettingCell>(Key{});
    cell->switchButton_->addAction(ui::ControlEvent::touchUpInside,
                                   platform::bindWeak(cell, &SwitchSettingCell::togglSwitch));
    return cell;
}

// The completion runs before the delegate. In the settings screen the delegate rebuilds the whole
// list from the generator, so the row's completion must already have run for the rebuilt switch to
// show its effect. A null completion or an expired delegate is skipped.
void SwitchSettingCell::togglSwitch() {
    const bool on = switchButton_->isOn();
    if (completion) completion(on);
    if (auto listener = delegate.lock()) listener->switchDidChange(on);
}

// This clears the previous row's completion and delegate. makeCell sets both again when it
// configures a switch row.
void SwitchSettingCell::prepareForReuse() {
    CollectionViewCell::prepareForReuse();
    completion = nullptr;
    delegate.reset();
}

// The pasteboard goes straight to the CopyableLabel, whose Copy writes to it.
ContactUsCell::ContactUsCell(std::shared_ptr<ui::Pasteboard> pasteboard) {
    prepareSettingsCell(*this);
    titleLabel_ = std::make_shared<ui::CopyableLabel>(std::move(pasteboard));
    titleLabel_->setTextColor(platform::Color::white());
    titleLabel_->setFont(ui::Font::system(17));
    titleLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::View& content = contentView();
    content.addSubview(titleLabel_);
    ui::LayoutConstraint::activate({
        titleLabel_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), kSettingsCellInset),
        titleLabel_->trailingAnchor().constraintEqualTo(content.trailingAnchor(),
                                                        -kSettingsCellInset),
        titleLabel_->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
    });
}

// This closes any open Copy menu and drops the replaced text, so a reused cell neither shows a
// stale menu nor copies the previous row's value.
void ContactUsCell::prepareForReuse() {
    CollectionViewCell::prepareForReuse();
    titleLabel_->hideMenu();
    titleLabel_->setReplacedText(std::nullopt);
}

// The lambda holds its own copy of the shared_ptr. Every cell the factory makes gets that same
// pasteboard, which stays alive as long as the factory does.
CellRegistration contactUsCellRegistration(std::shared_ptr<ui::Pasteboard> pasteboard) {
    return {reuseIdentifier<ContactUsCell>(),
            [pasteboard] { return std::make_shared<ContactUsCell>(pasteboard); }};
}

// The button is pinned only by its leading edge and vertical centre, so it takes its own width.
ClickSettingCell::ClickSettingCell(Key) {
    prepareSettingsCell(*this);
    button_ = std::make_shared<ui::Button>();
    button_->setTitleColor(Palette::blue(), ui::ControlState::normal);
    button_->setTitleColor(platform::Color::fromRGBA8(0xd3, 0xd3, 0xd3),
                           ui::ControlState::highlighted);
    button_->setTitleColor(platform::Color::fromRGBA8(0xd3, 0xd3, 0xd3),
                           ui::ControlState::selected);
    button_->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::View& content = contentView();
    content.addSubview(button_);
    ui::LayoutConstraint::activate({
        button_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), kSettingsCellInset),
        button_->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
    });
}

std::shared_ptr<ClickSettingCell> ClickSettingCell::create() {
    auto cell = std::make_shared<ClickSettingCell>(Key{});
    cell->button_->addAction(ui::ControlEvent::touchUpInside,
                             platform::bindWeak(cell, &ClickSettingCell::tapCell));
    // A tap elsewhere on the row does what the button does; a tap on the button itself is the
    // button's alone, so it runs once.
    cell->contentView().addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        platform::bindWeak(cell, &ClickSettingCell::rowTapped)));
    return cell;
}

// Only a finished tap counts. The point is taken in the button's coordinates so that its bounds
// can tell whether the tap landed on the button. For example, a tap 10 points to the left of the
// button has x = -10 there, which is outside the bounds, so tapCell runs.
void ClickSettingCell::rowTapped(ui::GestureRecognizer& tap) {
    if (tap.state() != ui::GestureState::ended) return;
    if (button_->bounds().contains(tap.locationIn(button_.get()))) return;
    tapCell();
}

// The button's action and the row tap both call this method. With no completion it does nothing.
void ClickSettingCell::tapCell() {
    if (completion) completion();
}

// This drops the previous row's action. makeCell sets it again when it configures an action row.
void ClickSettingCell::prepareForReuse() {
    CollectionViewCell::prepareForReuse();
    completion = nullptr;
}

}  // namespace korvane
