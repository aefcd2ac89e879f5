#pragma once
// The settings list's cells, one class per kind of row; all "black", no selection look, their
// reuse identifier their type name (collection_helpers.h). Parts sit in the content view:
//   LinkSettingCell   white title 24 points from the leading edge, the "picRight" arrow 24
//                     from the trailing edge, both centred (links and nested lists)
//   SwitchSettingCell white title and a switch ("primary" when on); the switch's
//                     touch-up-inside runs `completion` with the new state, then tells the
//                     delegate
//   ContactUsCell     a CopyableLabel 24 points from both sides; a long press offers "Copy"
//   ClickSettingCell  a "blue" button (light grey while pressed); the button or a tap
//                     anywhere else on the row runs `completion`
// A thin separator runs along each row's bottom from 24 points in. A reused cell forgets its
// actions and delegate before it is configured again.
//
// ContactUsCell needs the pasteboard its "Copy" writes to, so it registers with
// contactUsCellRegistration(pasteboard); the others are Registerable. The cells with a control
// are made with their create(), which binds the control's action to the cell. Main loop only.

#include <functional>
#include <memory>

#include "app/ui/collection_helpers.h"
#include "platform/ui/collection/collection_view_cell.h"

namespace platform::ui {
class Button;
class CopyableLabel;
class GestureRecognizer;
class ImageView;
class Label;
class Pasteboard;
class Switch;
}  // namespace platform::ui

namespace korvane {

class SwitchSettingCellDelegate {
  public:
    virtual ~SwitchSettingCellDelegate() = default;
    virtual void switchDidChange(bool isOn) = 0;
};

class LinkSettingCell : public platform::ui::CollectionViewCell, public Registerable {
  public:
    LinkSettingCell();
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& arrowImageView() const {
        return arrowImageView_;
    }

  private:
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::ImageView> arrowImageView_;
};

class SwitchSettingCell : public platform::ui::CollectionViewCell, public Registerable {
    // Only create() makes one: it binds the controls' actions once a shared_ptr owns it.
    struct Key {
        explicit Key() = default;
    };

  public:
    static std::shared_ptr<SwitchSettingCell> create();
    explicit SwitchSettingCell(Key);
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::Switch>& switchButton() const { return switchButton_; }
    // The switch's touch-up-inside: the completion with the switch's state, then the delegate.
    void togglSwitch();
    void prepareForReuse() override;

    std::weak_ptr<SwitchSettingCellDelegate> delegate;
    std::function<void(bool)> completion;

  private:
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Switch> switchButton_;
};

class ContactUsCell : public platform::ui::CollectionViewCell, public Dequeuable {
  public:
    explicit ContactUsCell(std::shared_ptr<platform::ui::Pasteboard> pasteboard);
    const std::shared_ptr<platform::ui::CopyableLabel>& titleLabel() const { return titleLabel_; }
    void prepareForReuse() override;

  private:
    std::shared_ptr<platform::ui::CopyableLabel> titleLabel_;
};

// ContactUsCell's registration, its "Copy" going to `pasteboard`.
CellRegistration contactUsCellRegistration(std::shared_ptr<platform::ui::Pasteboard> pasteboard);

class ClickSettingCell : public platform::ui::CollectionViewCell, public Registerable {
    // Only create() makes one: it binds the controls' actions once a shared_ptr owns it.
    struct Key {
        explicit Key() = default;
    };

  public:
    static std::shared_ptr<ClickSettingCell> create();
    explicit ClickSettingCell(Key);
    const std::shared_ptr<platform::ui::Button>& button() const { return button_; }
    void tapCell();
    void prepareForReuse() override;

    std::function<void()> completion;

  private:
    // A tap on the row outside the button.
    void rowTapped(platform::ui::GestureRecognizer& tap);

    std::shared_ptr<platform::ui::Button> button_;
};

}  // namespace korvane
