/*
 * Window-to-view conversions; a null view means window coordinates, unchanged.
 */
#include "platform/ui/gestures/window_coordinates.h"

#include "platform/ui/view/view.h"

namespace platform::ui {

Point windowPointToView(const View* view, Point point) {
    if (!view) return point;
    return view->convertPointFrom(point, nullptr);
}

Point windowVectorToView(const View* view, Point vector) {
    if (!view) return vector;
    // The difference of two converted points cancels the view's offset, leaving only its scaling.
    return view->convertPointFrom(vector, nullptr) - view->convertPointFrom({0, 0}, nullptr);
}

}  // namespace platform::ui
