#pragma once
// Button: a control with a title and an icon side by side (icon first, in the reading
// direction), centred, over an optional background image stretched to its bounds. Title,
// title colour, icon and background image are given per control state; a state without its
// own value shows the normal one. Padding: content insets around icon and title together;
// image and title insets then move each within its own place (a negative left inset moves
// left by half of it, as the content stays centred).
//
// A disabled button without an icon of its own for the disabled state dims its icon (drawn at
// 40 % opacity), so a disabled button looks disabled; adjustsImageWhenDisabled turns that off.
//
// Its intrinsic size is the icon's and title's widths and the taller of their heights plus the
// content insets. Main loop only.
//
//   auto close = std::make_shared<Button>();
//   close->setImage(catalog.image("picClear"), ControlState::normal);
//   close->setContentEdgeInsets(EdgeInsets::all(10));
//   close->addAction(ControlEvent::touchUpInside, [weak] { ... });

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controls/control.h"
#include "platform/ui/draw/gfx/image.h"

namespace platform::ui {

class ImageView;
class Label;

class Button : public Control {
  public:
    explicit Button(Rect frame = {});
    ~Button() override;

    // Per-state values; none removes the state's own value.
    virtual void setTitle(std::optional<std::string> title, ControlState state);
    std::optional<std::string> title(ControlState state) const;
    void setTitleColor(std::optional<Color> color, ControlState state);
    std::optional<Color> titleColor(ControlState state) const;
    void setImage(std::optional<Image> image, ControlState state);
    std::optional<Image> image(ControlState state) const;
    void setBackgroundImage(std::optional<Image> image, ControlState state);
    std::optional<Image> backgroundImage(ControlState state) const;

    // What shows now.
    std::optional<std::string> currentTitle() const { return title(state()); }
    std::optional<Image> currentImage() const { return image(state()); }
    std::optional<Image> currentBackgroundImage() const { return backgroundImage(state()); }
    Color currentTitleColor() const;

    const EdgeInsets& contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& insets);
    const EdgeInsets& imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& insets);
    const EdgeInsets& titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& insets);

    // The label and image view inside; set fonts and lines on the label directly.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
    void setAdjustsImageWhenDisabled(bool adjusts);
    // The icon's opacity while disabled.
    static constexpr float kDisabledImageAlpha = 0.4f;

    void setEnabled(bool enabled) override;
    void setHighlighted(bool highlighted) override;
    void setSelected(bool selected) override;

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;

  protected:
    void layoutSubviews() override;
    void draw(GraphicsContext& context, const Rect& rect) override;

  private:
    template <class T>
    static std::optional<T> lookup(const std::map<uint32_t, T>& values, ControlState state);
    void refresh();
    Size imageSize() const;
    Size titleSize() const;

    std::map<uint32_t, std::string> titles_;
    std::map<uint32_t, Color> titleColors_;
    std::map<uint32_t, Image> images_;
    std::map<uint32_t, Image> backgrounds_;
    bool adjustsImageWhenDisabled_ = true;
    EdgeInsets contentInsets_;
    EdgeInsets imageInsets_;
    EdgeInsets titleInsets_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace platform::ui
