/*
 * Builds a progress ring from three subviews: a white track, a primary-coloured arc drawn over it
 * and a centred percentage label. setProgressRate stores the rate and passes it through
 * updateProgress to both the arc's stroke end and the label. Every size change (setBounds,
 * setFrame, layoutSubviews) reruns layoutLayers, which rebuilds both ring paths from the bounds.
 */
#include "app/ui/circle_progress.h"

#include <algorithm>
#include <cmath>

#include "app/core/palette.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/view/shape_view.h"

namespace korvane {

using namespace platform::ui;
using platform::Color;

std::string CircleProgress::percentText(double rate) {
    // Truncation goes toward zero: 0.999 gives 99.9, then 99, so "99%"; −0.005 gives −0.5, then
    // −0, printed "0%".
    double percent = std::isfinite(rate) ? std::trunc(rate * 100) : 0;
    // Keep the conversion to a whole number defined for any finite rate.
    percent = std::clamp(percent, -1e9, 1e9);
    // A rate of 2e8 gives 2e10, clamped to 1e9, so "1000000000%".
    return std::to_string(static_cast<long long>(percent)) + "%";
}

CircleProgress::CircleProgress(platform::Rect frame)
    : View(frame),
      stroke_(std::make_shared<ShapeView>()),
      track_(std::make_shared<ShapeView>()),
      label_(std::make_shared<Label>()) {
    setup();
}

void CircleProgress::setup() {
    setBackgroundColor(std::nullopt);
    label_->setTranslatesAutoresizingMaskIntoConstraints(false);
    label_->setTextColor(Color::white());
    label_->setTextAlignment(TextAlignment::center);
    label_->setFont(Font::system(19, FontWeight::semibold));

    stroke_->setStrokeColor(Palette::primary());
    stroke_->setLineWidth(lineWidth_);
    stroke_->setFillColor(std::nullopt);
    stroke_->setLineCap(LineCap::round);
    stroke_->setUserInteractionEnabled(false);
    track_->setStrokeColor(Color::white().withAlpha(0.32f));
    track_->setLineWidth(lineWidth_);
    track_->setFillColor(std::nullopt);
    track_->setLineCap(LineCap::round);
    track_->setUserInteractionEnabled(false);

    // Order sets the stacking: the track first so the arc covers it, the label last on top.
    addSubview(track_);
    addSubview(stroke_);
    addSubview(label_);
    LayoutConstraint::activate({
        label_->centerXAnchor().constraintEqualTo(centerXAnchor()),
        label_->centerYAnchor().constraintEqualTo(centerYAnchor()),
    });
    layoutLayers();
    track_->setStrokeEnd(1);
    progressRate_ = 0;
    updateProgress();
}

void CircleProgress::setProgressRate(double rate) {
    progressRate_ = rate;
    updateProgress();
}

void CircleProgress::updateProgress() {
    double shown = std::isfinite(progressRate_) ? progressRate_ : 0;
    // A rate outside 0...1 reaches the arc unchanged, and the label shows it: 1.5 gives "150%".
    stroke_->setStrokeEnd(shown);
    label_->setText(percentText(progressRate_));
}

void CircleProgress::setLineWidth(double width) {
    lineWidth_ = width;
    stroke_->setLineWidth(width);
    track_->setLineWidth(width);
}

void CircleProgress::setBounds(const platform::Rect& bounds) {
    View::setBounds(bounds);
    layoutLayers();
}

void CircleProgress::setFrame(const platform::Rect& frame) {
    View::setFrame(frame);
    layoutLayers();
}

void CircleProgress::layoutSubviews() {
    View::layoutSubviews();
    layoutLayers();
}

void CircleProgress::layoutLayers() {
    // Both rings cover the view; the circle is about the centre with half the width as radius.
    const platform::Rect& box = bounds();
    platform::Point centre{box.width() / 2, box.height() / 2};
    // The radius comes from the width alone: 100 × 60 gives centre (50, 30) and radius 50.
    double radius = box.width() / 2;
    for (const auto& ring : {track_, stroke_}) {
        // The rotation is reset so each frame is set on an unrotated ring; the arc's quarter turn
        // is applied again below.
        ring->setTransform(AffineTransform::identity());
        ring->setFrame({0, 0, box.width(), box.height()});
        ring->setPath(BezierPath::arc(centre, radius, 0, 2 * M_PI, true));
    }
    // The arc starts at 12 o'clock: a quarter turn back about the ring's centre.
    stroke_->setTransform(AffineTransform::rotation(-M_PI / 2));
}

}  // namespace korvane
