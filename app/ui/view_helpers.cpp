#include "app/ui/view_helpers.h"

#include "app/ui/palette.h"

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
    view.setClipsToBounds(false);
}

std::vector<LayoutConstraintPtr> pinEdgesToSuperview(View& view, platform::EdgeInsets insets,
                                                     bool activate) {
    View* superview = view.superview();
    if (!superview) return {};
    std::vector<LayoutConstraintPtr> constraints{
        view.leadingAnchor().constraintEqualTo(superview->leadingAnchor(), insets.left),
        view.topAnchor().constraintEqualTo(superview->topAnchor(), insets.top),
        view.trailingAnchor().constraintEqualTo(superview->trailingAnchor(), -insets.right),
        view.bottomAnchor().constraintEqualTo(superview->bottomAnchor(), -insets.bottom),
    };
    if (activate) LayoutConstraint::activate(constraints);
    return constraints;
}

}  // namespace korvane
