#pragma once
// Two icon-over-title controls.
//
// VerticalButton: themed like ThemeButton (same themes, metrics and state colours) with the
// icon 4 points above the title, the dark blur behind for `blur`. Its colours follow its state:
// they are applied at the end of set-up and again on every change of highlighted or enabled
// state (and of theme), so a new button shows its theme before the first touch.
//
// HighlightedButton: background, icon tint and text colours given per control for the normal
// and the highlighted state; without a highlighted colour, the normal one dims (background to
// 0.64, icon and text to 0.8). Not highlighted, each part shows its normal colour or, without
// one, the control's default (also after a release when only a highlighted colour is given).
//
// Both hold their content by four edge constraints of priority 750 whose constants come from
// `insets`, so a smaller fixed size of the control wins over the insets. Make them with
// create() (two-phase: set-up runs after construction, with overrides). Main loop only.

#include <memory>
#include <optional>
#include <vector>

#include "app/ui/button_builder.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/layout/layout_constraint.h"

namespace platform::ui {
class BlurEffectView;
class ImageView;
class Label;
class StackView;
}  // namespace platform::ui

namespace korvane {

class VerticalButton : public platform::ui::Control {
  public:
    template <class T = VerticalButton>
    static std::shared_ptr<T> create() {
        auto button = std::make_shared<T>();
        static_cast<VerticalButton&>(*button).setupLayout();
        return button;
    }

    VerticalButton();
    ~VerticalButton() override;

    ButtonBuilder::Theme theme() const { return theme_; }
    void setTheme(ButtonBuilder::Theme theme);
    ButtonBuilder::PosytionStyle style() const { return style_; }
    const platform::EdgeInsets& insets() const { return insets_; }
    void setInsets(const platform::EdgeInsets& insets);

    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& iconImageView() const { return icon_; }
    const std::shared_ptr<platform::ui::BlurEffectView>& blurView() const { return blurView_; }
    const std::vector<platform::ui::LayoutConstraintPtr>& stackContraints() const {
        return constraints_;
    }

    void setHighlighted(bool highlighted) override;
    void setEnabled(bool enabled) override;

    virtual void updateColors();
    virtual void updateInsets();

  protected:
    virtual void setupLayout();

  private:
    ButtonBuilder::Theme theme_ = ButtonBuilder::Theme::primary;
    ButtonBuilder::PosytionStyle style_ = ButtonBuilder::PosytionStyle::vertical();
    std::shared_ptr<platform::ui::BlurEffectView> blurView_;
    std::vector<platform::ui::LayoutConstraintPtr> constraints_;
    platform::EdgeInsets insets_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::ImageView> icon_;
    std::shared_ptr<platform::ui::StackView> mainStackView_;
    std::shared_ptr<platform::ui::StackView> stackView_;
    bool setUp_ = false;
};

class HighlightedButton : public platform::ui::Control {
  public:
    static constexpr float defaultBGHighlightedAlpha = 0.64f;
    static constexpr float defaultImageHighlightedAlpha = 0.8f;
    static constexpr float defaultTextHighlightedAlpha = 0.8f;

    template <class T = HighlightedButton>
    static std::shared_ptr<T> create() {
        auto button = std::make_shared<T>();
        static_cast<HighlightedButton&>(*button).setupLayout();
        return button;
    }

    HighlightedButton();
    ~HighlightedButton() override;

    void setBackgroundNormalStateColor(std::optional<platform::Color> color);
    void setBackgroundHighlightedStateColor(std::optional<platform::Color> color);
    void setImageTintNormalStateColor(std::optional<platform::Color> color);
    void setImageTintHighlightedStateColor(std::optional<platform::Color> color);
    void setTextNormalStateColor(std::optional<platform::Color> color);
    void setTextHighlightedStateColor(std::optional<platform::Color> color);
    const platform::EdgeInsets& insets() const { return insets_; }
    void setInsets(const platform::EdgeInsets& insets);

    const std::shared_ptr<platform::ui::ImageView>& backImageView() const { return backImage_; }
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& iconImageView() const { return icon_; }
    // The icon over the title.
    const std::shared_ptr<platform::ui::StackView>& stackView() const { return stackView_; }
    const std::vector<platform::ui::LayoutConstraintPtr>& stackContraints() const {
        return constraints_;
    }

    void setHighlighted(bool highlighted) override;

    virtual void updateColors();
    virtual void updateInsets();

  protected:
    virtual void setupLayout();

  private:
    std::optional<platform::Color> backgroundNormal_, backgroundHighlighted_;
    std::optional<platform::Color> imageNormal_, imageHighlighted_;
    std::optional<platform::Color> textNormal_, textHighlighted_;
    // What the parts show without colours of their own.
    std::optional<platform::Color> defaultBackground_;
    platform::Color defaultText_;
    std::vector<platform::ui::LayoutConstraintPtr> constraints_;
    platform::EdgeInsets insets_;
    std::shared_ptr<platform::ui::ImageView> backImage_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::ImageView> icon_;
    std::shared_ptr<platform::ui::StackView> mainStackView_;
    std::shared_ptr<platform::ui::StackView> stackView_;
};

}  // namespace korvane
