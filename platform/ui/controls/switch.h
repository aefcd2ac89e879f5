#pragma once
// Switch: an on/off toggle, 51 × 31 points: a capsule track ("on tint" when on, a dim grey when
// off) with a white round thumb that slides to the right when on. A tap toggles it; a drag
// across moves the thumb with the finger and lifting decides by the side the thumb is on.
// A change made by the user sends valueChanged (once, and only when the value changed), after
// touchUpInside, whose actions already read the new value; setOn() from code sends nothing.
// Settings rows show it.
//
// Disabled, it draws at half strength and takes no touches. Main loop only.
//
//   auto toggle = std::make_shared<Switch>();
//   toggle->setOnTintColor(Palette::primary());
//   toggle->setOn(defaults.boolValue("debugEnableAvatarSharing"), false);
//   toggle->addAction(ControlEvent::valueChanged, [weak] { ... });

#include <optional>

#include "platform/ui/controls/control.h"

namespace platform::ui {

class Switch : public Control {
  public:
    static constexpr Size size{51, 31};

    explicit Switch(Rect frame = {});

    bool isOn() const { return on_; }
    // Slides the thumb over 0.25 s when `animated` and the switch is in a window.
    void setOn(bool on, bool animated = false);

    Color onTintColor() const { return onTint_; }
    void setOnTintColor(Color color);
    Color thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(Color color);

    // Where the thumb is drawn now: 0 at the left (off), 1 at the right (on).
    double thumbPosition() const { return shownPosition_; }

    Size intrinsicContentSize() const override { return size; }
    Size sizeThatFits(Size) const override { return size; }

    void touchesBegan(const TouchSet& touches, const TouchEvent& event) override;
    void touchesMoved(const TouchSet& touches, const TouchEvent& event) override;
    void touchesEnded(const TouchSet& touches, const TouchEvent& event) override;
    void touchesCancelled(const TouchSet& touches, const TouchEvent& event) override;

  protected:
    void draw(GraphicsContext& context, const Rect& rect) override;

  private:
    void moveThumb(double position, bool animated);
    // The thumb position a finger at `x` (bounds coordinates) stands for.
    double positionForX(double x) const;

    bool on_ = false;
    Color onTint_{0.204f, 0.780f, 0.349f, 1};  // the system green
    Color thumbTint_ = Color::white();
    double shownPosition_ = 0;
    std::optional<double> dragStartX_;
    bool dragged_ = false;
};

}  // namespace platform::ui
