#pragma once
// CircleProgress: a ring that fills clockwise from 12 o'clock, with the whole percentage in its
// centre. The track is white at 0.32; the arc is "primary" with round caps; both are
// `lineWidth` wide (4 by default) on a circle of half the view's width about its centre, so
// half the stroke lies outside that radius. A new ring shows 0%.
//
// progressRate is a fraction 0...1; the label shows it × 100 truncated toward zero
// ("99%" at 0.999). A rate that is not a finite number shows as 0 (0% and an empty arc).
// Main loop only.

#include <memory>
#include <string>

#include "platform/ui/view/view.h"

namespace platform::ui {
class Label;
class ShapeView;
}  // namespace platform::ui

namespace korvane {

class CircleProgress : public platform::ui::View {
  public:
    explicit CircleProgress(platform::Rect frame = {});

    double progressRate() const { return progressRate_; }
    void setProgressRate(double rate);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    const std::shared_ptr<platform::ui::Label>& label() const { return label_; }
    const std::shared_ptr<platform::ui::ShapeView>& strokeLayer() const { return stroke_; }
    const std::shared_ptr<platform::ui::ShapeView>& backgroundStrokeLayer() const { return track_; }

    // "<p>%" for a rate: p = rate × 100 truncated toward zero; 0 for a rate that is no
    // finite number.
    static std::string percentText(double rate);

    void setBounds(const platform::Rect& bounds);
    void setFrame(const platform::Rect& frame);

  protected:
    void layoutSubviews() override;

  private:
    void setup();
    void updateProgress();
    void layoutLayers();

    std::shared_ptr<platform::ui::ShapeView> stroke_;
    std::shared_ptr<platform::ui::ShapeView> track_;
    std::shared_ptr<platform::ui::Label> label_;
    double lineWidth_ = 4;
    double progressRate_ = 0;
};

}  // namespace korvane
