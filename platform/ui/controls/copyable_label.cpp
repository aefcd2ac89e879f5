/*
 * A long-press recognizer calls showMenu when its gesture begins. showMenu builds a clear,
 * window-sized view with a tap recognizer and a Copy button, placed above the label or below it
 * when there is no room. The menu counts as visible while that view has a superview. hideMenu only
 * detaches it, and the next showMenu builds a fresh one. The destructor detaches a menu still left
 * on the window.
 */
#include "platform/ui/controls/copyable_label.h"

#include "platform/base/bind_weak.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/pasteboard.h"
#include "platform/ui/gestures/long_press_gesture_recognizer.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

CopyableLabel::CopyableLabel(std::shared_ptr<Pasteboard> pasteboard, Rect frame)
    : Label(frame), pasteboard_(std::move(pasteboard)) {
    setUserInteractionEnabled(true);
    longPress_ = std::make_shared<LongPressGestureRecognizer>([this](GestureRecognizer& gesture) {
        // Only the began state acts, so one press shows the menu at most once.
        if (gesture.state() == GestureState::began) showMenu();
    });
    addGestureRecognizer(longPress_);
}

CopyableLabel::~CopyableLabel() {
    if (menu_) menu_->removeFromSuperview();
}

bool CopyableLabel::isMenuVisible() const {
    return menu_ && menu_->superview();
}

std::shared_ptr<Button> CopyableLabel::menuButton() const {
    return isMenuVisible() ? copyButton_ : nullptr;
}

void CopyableLabel::showMenu() {
    if (isMenuVisible()) return;
    Window* host = window();
    // Without a window there is nothing to cover, so no menu.
    if (!host) return;
    // A clear layer over the window: a tap on it (outside the button) closes the menu.
    menu_ = std::make_shared<View>(host->bounds());
    menu_->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>(bindWeak(this, &CopyableLabel::hideMenu)));
    copyButton_ = std::make_shared<Button>();
    copyButton_->setTitle("Copy", ControlState::normal);
    copyButton_->setTitleColor(Color::white(), ControlState::normal);
    copyButton_->setTitleColor(Color::white().withAlpha(0.6f), ControlState::highlighted);
    copyButton_->titleLabel()->setFont(Font::system(14, FontWeight::medium));
    copyButton_->setContentEdgeInsets({8, 14, 8, 14});
    copyButton_->setBackgroundColor(Color::fromRGBA8(0x3a, 0x3a, 0x3c));
    copyButton_->setCornerRadius(8);
    copyButton_->addAction(ControlEvent::touchUpInside, bindWeak(this, &CopyableLabel::copy));
    Size size = copyButton_->intrinsicContentSize();
    // The label's bounds converted for placement on the full-window menu.
    Rect target = convertRectTo(bounds(), nullptr);
    double y = target.minY() - size.height - 6;
    // Example: label top 20, button 34 high gives y = -20, so the button goes 6 points below the
    // label instead.
    if (y < 0) y = target.maxY() + 6;
    copyButton_->setFrame({target.midX() - size.width / 2, y, size.width, size.height});
    menu_->addSubview(copyButton_);
    host->addSubview(menu_);
}

void CopyableLabel::hideMenu() {
    if (menu_) menu_->removeFromSuperview();
}

void CopyableLabel::copy() {
    // replacedText wins over the visible text; with neither, an empty string is copied.
    if (pasteboard_) pasteboard_->setString(replacedText_.value_or(text().value_or("")));
    hideMenu();
    // Hide then show rebuilds the menu from scratch.
    showMenu();
}

}  // namespace platform::ui
