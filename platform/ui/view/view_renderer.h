#pragma once
// Draws a view tree into a graphics context with each view's layer properties, as they are
// presented (mid-animation values included): position and transform, alpha, hidden, background
// and rounded corners, shadow, clipping and mask path, the view's own draw(), its subviews in
// order, then the border. Main loop only.

#include "platform/base/geometry.h"

namespace platform::ui {

class View;
class GraphicsContext;

// Draws `view` and its subtree with the view's bounds at the context's origin (its own
// position and transform are left out).
void renderViewContent(View& view, GraphicsContext& context);
// Draws `view` where it sits in its superview's coordinates (position and transform applied).
void renderView(View& view, GraphicsContext& context);

}  // namespace platform::ui
