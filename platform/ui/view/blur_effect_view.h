#pragma once
// BlurEffectView: the dark frosted glass behind buttons and sheets. It shows whatever lies
// below it in the window scaled down, box-blurred and tinted dark; its subviews draw on top.
// Not interactive by default, so touches reach what lies below. Main loop only.

#include "platform/ui/view/view.h"

namespace platform::ui {

class BlurEffectView : public View {
  public:
    explicit BlurEffectView(Rect frame = {});

    double blurRadius() const { return radius_; }
    void setBlurRadius(double radius);
    Color tint() const { return tint_; }
    void setTint(Color tint);

  protected:
    void draw(GraphicsContext& context, const Rect& rect) override;

  private:
    double radius_ = 20;
    Color tint_ = Color{0.11f, 0.11f, 0.12f, 0.72f};
};

}  // namespace platform::ui
