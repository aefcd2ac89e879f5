#pragma once
// Internal to gestures/: window points to a view's coordinates and back.

#include "platform/base/geometry.h"

namespace platform::ui {

class View;

// `point` (window points) in `view`'s coordinates; unchanged for none.
Point windowPointToView(const View* view, Point point);
// A movement (window points) as the same movement in `view`'s coordinates.
Point windowVectorToView(const View* view, Point vector);

}  // namespace platform::ui
