#pragma once
// Pinning a view to its superview's edges: the constraints almost every screen, cell and
// container makes for a subview that fills its parent. Main loop only.
//
//   content->setTranslatesAutoresizingMaskIntoConstraints(false);
//   container->addSubview(content);
//   pinEdgesToSuperview(*content);                        // fills the container
//   auto edges = pinEdgesToSuperview(*badge, EdgeInsets::all(8), /*activate=*/false);

#include <vector>

#include "platform/base/geometry.h"
#include "platform/ui/layout/layout_constraint.h"

namespace platform::ui {

class View;

// Leading, top, trailing and bottom to the superview's, in that order, inset by `insets`
// (activated when `activate`); none without a superview. The view's mask translation is left
// as it is: a view that still translates its mask keeps its frame.
std::vector<LayoutConstraintPtr> pinEdgesToSuperview(View& view, EdgeInsets insets = {},
                                                     bool activate = true);

}  // namespace platform::ui
