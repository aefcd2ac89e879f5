#pragma once
// CopyableLabel: a label whose text can be copied. A long press shows a small "Copy" menu
// above the label (once: a second long press while it shows does nothing); choosing Copy puts
// `replacedText`, when set, else the visible text on the pasteboard the label was given
// (controls/pasteboard.h; none: Copy copies nothing) and shows the menu again. A tap elsewhere
// hides the menu. Main loop only.
//
//   // In the composition root, with the window host's desktop clipboard:
//   auto address = std::make_shared<CopyableLabel>(std::make_shared<SdlPasteboard>());
//   address->setText("https://example.org/terms");

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controls/label.h"

namespace platform::ui {

class Button;
class LongPressGestureRecognizer;
class Pasteboard;

class CopyableLabel : public Label {
  public:
    explicit CopyableLabel(std::shared_ptr<Pasteboard> pasteboard, Rect frame = {});
    ~CopyableLabel() override;

    const std::optional<std::string>& replacedText() const { return replacedText_; }
    void setReplacedText(std::optional<std::string> text) { replacedText_ = std::move(text); }

    // The long press's action: shows the menu unless it shows already.
    void showMenu();
    void hideMenu();
    bool isMenuVisible() const;
    // The menu's one command.
    void copy();
    // The menu's Copy button while it shows.
    std::shared_ptr<Button> menuButton() const;

  private:
    std::shared_ptr<Pasteboard> pasteboard_;
    std::optional<std::string> replacedText_;
    std::shared_ptr<LongPressGestureRecognizer> longPress_;
    ViewPtr menu_;  // a full-window catcher with the Copy button on it
    std::shared_ptr<Button> copyButton_;
};

}  // namespace platform::ui
