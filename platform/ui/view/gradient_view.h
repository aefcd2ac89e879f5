#pragma once
// GradientView: a view that fills its bounds with a linear gradient of 2–3 colour stops from
// `startPoint` to `endPoint`, given in unit coordinates of the bounds ((0, 0) top left,
// (1, 1) bottom right; top to bottom by default). Main loop only.
//
//   auto fade = std::make_shared<GradientView>();
//   fade->setGradient({{Color::clear(), black.withAlpha(0.8f)}, {0, 1}});

#include "platform/ui/draw/gfx/gradient.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

class GradientView : public View {
  public:
    using View::View;

    const Gradient& gradient() const { return gradient_; }
    void setGradient(Gradient gradient);
    Point startPoint() const { return start_; }
    void setStartPoint(Point point);
    Point endPoint() const { return end_; }
    void setEndPoint(Point point);

  protected:
    void draw(GraphicsContext& context, const Rect& rect) override;

  private:
    Gradient gradient_;
    Point start_{0.5, 0};
    Point end_{0.5, 1};
};

}  // namespace platform::ui
