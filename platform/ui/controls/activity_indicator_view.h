#pragma once
// ActivityIndicatorView: the spinning wheel of twelve spokes. While animating it turns once a
// second on the window's display tick; stopped, it hides (hidesWhenStopped, on by default).
// Sizes: medium 20 points, large 37. Main loop only.

#include "platform/ui/view/view.h"

namespace platform::ui {

class ActivityIndicatorView : public View {
  public:
    enum class Style { medium, large };
    explicit ActivityIndicatorView(Style style = Style::medium);

    Style style() const { return style_; }
    Color color() const { return color_; }
    void setColor(Color color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();

    Size intrinsicContentSize() const override;

  protected:
    void draw(GraphicsContext& context, const Rect& rect) override;
    void didMoveToWindow() override;

  private:
    void spin();
    void setPhase(double progress);
    void spinEnded(bool finished);

    Style style_;
    Color color_ = Color::white();
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    bool spinning_ = false;
    double phase_ = 0;  // 0...1 of a turn
};

}  // namespace platform::ui
