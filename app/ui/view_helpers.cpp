/*
 * Small helpers that each configure a view in place or make a configured label; none of them keeps
 * state.
 */
#include "app/ui/view_helpers.h"

#include "app/core/palette.h"
#include "platform/ui/controls/label.h"

namespace korvane {

using namespace platform::ui;

void roundCorners(View& view, RectCorner corners, double radius) {
    view.setMaskPath(BezierPath::roundedRect(view.bounds(), radius, corners));
}

void addShadow(View& view) {
    view.setShadow({.color = Palette::opaqueBlack().withAlpha(0.8f),
                    .opacity = 1,
                    .radius = 14,
                    .offset = {0, 0},
                    .path = std::nullopt});
    // Clipping is turned off because a clipped view would cut off a shadow drawn outside its
    // bounds.
    view.setClipsToBounds(false);
}

void addConstrainedSubviews(View& parent, const std::vector<std::shared_ptr<View>>& views) {
    for (const auto& view : views) {
        // The views get no placement here, so the caller must still add and activate their
        // constraints.
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        parent.addSubview(view);
    }
}

std::shared_ptr<Label> makeCentredLabel(const std::string& text, platform::Color color,
                                        double size) {
    auto made = std::make_shared<Label>();
    made->setText(text);
    made->setTextColor(color);
    made->setTextAlignment(TextAlignment::center);
    made->setFont(Font::system(size, FontWeight::semibold));
    made->setNumberOfLines(0);
    return made;
}

}  // namespace korvane
