#pragma once
// ShapeView: draws a path (bounds coordinates) filled and/or stroked, with the part of the
// stroke between `strokeStart` and `strokeEnd` (fractions of the path's length) shown: a
// progress ring is an arc stroked to its progress with round caps. strokeStart and strokeEnd
// animate inside animation blocks. Main loop only.
//
//   auto ring = std::make_shared<ShapeView>(Rect{0, 0, 64, 64});
//   ring->setPath(BezierPath::arc({32, 32}, 28, -M_PI / 2, 3 * M_PI / 2, true));
//   ring->setStrokeColor(Color::white());
//   ring->setLineWidth(4);
//   ring->setLineCap(LineCap::round);
//   ring->setStrokeEnd(0.5);

#include <optional>

#include "platform/ui/draw/gfx/bezier_path.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

class ShapeView : public View {
  public:
    using View::View;

    const BezierPath& path() const { return path_; }
    void setPath(BezierPath path);
    const std::optional<Color>& fillColor() const { return fill_; }
    void setFillColor(std::optional<Color> color);
    const std::optional<Color>& strokeColor() const { return stroke_; }
    void setStrokeColor(std::optional<Color> color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    LineCap lineCap() const { return cap_; }
    void setLineCap(LineCap cap);
    double strokeStart() const { return strokeStart_; }
    void setStrokeStart(double fraction);
    double strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(double fraction);
    // Values as drawn (mid-animation).
    double presentedStrokeStart() const { return shownStart_; }
    double presentedStrokeEnd() const { return shownEnd_; }

    // The part of `path` between two fractions of its length (curves flattened).
    static BezierPath trimmed(const BezierPath& path, double start, double end);

  protected:
    void draw(GraphicsContext& context, const Rect& rect) override;

  private:
    void setFraction(const char* key, double& model, double& shown, double value);

    BezierPath path_;
    std::optional<Color> fill_;
    std::optional<Color> stroke_;
    double lineWidth_ = 1;
    LineCap cap_ = LineCap::butt;
    double strokeStart_ = 0;
    double strokeEnd_ = 1;
    double shownStart_ = 0;
    double shownEnd_ = 1;
};

}  // namespace platform::ui
