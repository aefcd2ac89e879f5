/*
 * Builds the four edge constraints that make a view fill its superview, inset on each side.
 */
#include "platform/ui/layout/pin_edges.h"

#include "platform/ui/view/view.h"

namespace platform::ui {

std::vector<LayoutConstraintPtr> pinEdgesToSuperview(View& view, EdgeInsets insets, bool activate) {
    View* superview = view.superview();
    if (!superview) return {};
    // Trailing and bottom take negated insets so positive insets move edges inward: a right inset
    // of 8 puts the view's trailing edge 8 before the superview's.
    std::vector<LayoutConstraintPtr> constraints{
        view.leadingAnchor().constraintEqualTo(superview->leadingAnchor(), insets.left),
        view.topAnchor().constraintEqualTo(superview->topAnchor(), insets.top),
        view.trailingAnchor().constraintEqualTo(superview->trailingAnchor(), -insets.right),
        view.bottomAnchor().constraintEqualTo(superview->bottomAnchor(), -insets.bottom),
    };
    if (activate) LayoutConstraint::activate(constraints);
    return constraints;
}

}  // namespace platform::ui
