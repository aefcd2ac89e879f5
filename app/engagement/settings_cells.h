#pragma once
// The settings list's rows, one view class per kind of row; all "black", 60 points tall.
//   LinkSettingCell   white title 24 points from the leading edge, "picRight" arrow 24 from
//                     the trailing edge (links and nested lists)
//   SwitchSettingCell white title and a SettingsSwitch ("primary" when on); the switch's
//                     touch-up-inside runs `completion` with the new state, then tells the
//                     delegate
//   ContactUsCell     a CopyableLabel 24 points from both sides
//   ClickSettingCell  a "blue" button (light grey while pressed); the button or a tap
//                     anywhere on the row runs `completion`
// Main loop only.

#include <functional>
#include <memory>

#include "platform/ui/controls/control.h"
#include "platform/ui/view/view.h"

namespace platform::ui {
class Button;
class CopyableLabel;
class ImageView;
class Label;
class Pasteboard;
}  // namespace platform::ui

namespace korvane {

// A two-state switch: a rounded track ("primary" when on) with a white thumb; a tap flips it
// before the control's touch-up-inside actions run.
class SettingsSwitch : public platform::ui::Control {
  public:
    static constexpr platform::Size size{51, 31};
    SettingsSwitch();

    bool isOn() const { return on_; }
    void setOn(bool on);
    platform::Size intrinsicContentSize() const override { return size; }

  protected:
    void didEndTracking(bool inside) override;
    void layoutSubviews() override;

  private:
    bool on_ = false;
    std::shared_ptr<platform::ui::View> thumb_;
};

class SwitchSettingCellDelegate {
  public:
    virtual ~SwitchSettingCellDelegate() = default;
    virtual void switchDidChange(bool isOn) = 0;
};

class LinkSettingCell : public platform::ui::View {
  public:
    LinkSettingCell();
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }

  private:
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::ImageView> arrowImageView_;
};

class SwitchSettingCell : public platform::ui::View {
  public:
    SwitchSettingCell();
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<SettingsSwitch>& switchButton() const { return switchButton_; }
    void togglSwitch();

    std::weak_ptr<SwitchSettingCellDelegate> delegate;
    std::function<void(bool)> completion;

  private:
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<SettingsSwitch> switchButton_;
};

class ContactUsCell : public platform::ui::View {
  public:
    explicit ContactUsCell(std::shared_ptr<platform::ui::Pasteboard> pasteboard);
    const std::shared_ptr<platform::ui::CopyableLabel>& titleLabel() const { return titleLabel_; }

  private:
    std::shared_ptr<platform::ui::CopyableLabel> titleLabel_;
};

class ClickSettingCell : public platform::ui::View {
  public:
    ClickSettingCell();
    const std::shared_ptr<platform::ui::Button>& button() const { return button_; }
    void tapCell();

    std::function<void()> completion;

  private:
    std::shared_ptr<platform::ui::Button> button_;
};

}  // namespace korvane
