#pragma once
// FaceMaskView: rounds the corners of a hole in a dimmed screen. Laid over the hole, it paints
// only the four corner regions outside a rectangle of its bounds with `cornerRadius` corners,
// in `color` ("black" at 0.64 by default): with radius 0 it paints nothing, with half its width
// it leaves a circle or capsule open. Takes no touches. Main loop only.
//
//   auto mask = std::make_shared<FaceMaskView>();
//   mask->setCornerRadius(120);

#include "platform/ui/view/view.h"

namespace korvane {

class FaceMaskView : public platform::ui::View {
  public:
    explicit FaceMaskView(platform::Rect frame = {});

    // Named like this to leave View's own layer corner radius alone.
    double maskCornerRadius() const { return maskCornerRadius_; }
    void setMaskCornerRadius(double radius);
    platform::Color color() const { return color_; }
    void setColor(platform::Color color);

    // The outline filled with `color` (even-odd): the bounds, and the rounded bounds inside.
    platform::ui::BezierPath maskPath() const;

  protected:
    void draw(platform::ui::GraphicsContext& context, const platform::Rect& rect) override;

  private:
    double maskCornerRadius_ = 0;
    platform::Color color_;
};

}  // namespace korvane
