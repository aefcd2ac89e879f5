#pragma once
// ThemeButton: the app's standard button. Its whole look follows from `theme` and `style`
// through ButtonBuilder's tables: per-state backgrounds (shared 1 × 1 point images, stretched
// and clipped by the rounded corners), white title and icon dimmed per state, semibold title
// font, corner radius and padding; the `blur` theme shows the dark blur below the icon
// instead of a normal background. Screens set theme, style, image and a title, add an action
// and constrain the size; they never colour it themselves.
//
// Every change of theme or style re-applies everything (updateAppearance); of the image,
// the tinted per-state icons (updateImage); setting a title re-computes the padding, which
// differs for titled and icon-only buttons (updateInsets). Subclasses may override the three.
// Make it with ThemeButton::create() so that the first appearance runs the overrides.
//
// Main loop only.

#include <memory>
#include <optional>

#include "app/ui/button_builder.h"
#include "platform/ui/controls/button.h"

namespace platform::ui {
class BlurEffectView;
}

namespace korvane {

class ThemeButton : public platform::ui::Button {
  public:
    // Constructs, then runs the first updateAppearance (overrides included).
    template <class T = ThemeButton>
    static std::shared_ptr<T> create() {
        auto button = std::make_shared<T>();
        static_cast<ThemeButton&>(*button).didCreate();
        return button;
    }

    // The screens' round close button: the "picClear" cross, medium circle, secondary theme.
    static std::shared_ptr<ThemeButton> createClose();

    ThemeButton();
    ~ThemeButton() override;

    ButtonBuilder::Theme theme() const { return theme_; }
    void setTheme(ButtonBuilder::Theme theme);
    ButtonBuilder::Style style() const { return style_; }
    void setStyle(ButtonBuilder::Style style);
    // The icon; each state shows it re-tinted.
    using Button::image;
    using Button::setImage;
    const std::optional<platform::ui::Image>& image() const { return image_; }
    void setImage(std::optional<platform::ui::Image> image);
    bool removeHorizontalInsets() const { return removeHorizontalInsets_; }
    void setRemoveHorizontalInsets(bool remove) { removeHorizontalInsets_ = remove; }
    const std::shared_ptr<platform::ui::BlurEffectView>& blurView() const { return blurView_; }

    void setTitle(std::optional<std::string> title, platform::ui::ControlState state) override;

    virtual void updateAppearance();
    virtual void updateImage();
    virtual void updateInsets();

    // The shared 1 × 1 background of a theme and state (none for the normal state of `blur`).
    static std::optional<platform::ui::Image> sharedBackground(ButtonBuilder::Theme theme,
                                                               platform::ui::ControlState state);

  protected:
    virtual void didCreate();

  private:
    ButtonBuilder::Theme theme_ = ButtonBuilder::Theme::primary;
    ButtonBuilder::Style style_ = ButtonBuilder::Style::large();
    std::optional<platform::ui::Image> image_;
    bool removeHorizontalInsets_ = false;
    std::shared_ptr<platform::ui::BlurEffectView> blurView_;
    bool created_ = false;
};

}  // namespace korvane
