/*
 * Keeps a touch's state in window coordinates and converts locations into a view's coordinates on
 * request. On each event the current location moves into the previous one before the new location,
 * phase and time are stored.
 */
#include "platform/ui/view/touch.h"

#include "platform/ui/view/view.h"

namespace platform::ui {

Point Touch::location(const View* view) const {
    // A null view returns the stored window coordinates unchanged.
    return view ? view->convertPointFrom(location_, nullptr) : location_;
}

Point Touch::previousLocation(const View* view) const {
    return view ? view->convertPointFrom(previous_, nullptr) : previous_;
}

void Touch::update(TouchPhase phase, Point locationInWindow, double timestamp) {
    previous_ = location_;
    location_ = locationInWindow;
    phase_ = phase;
    timestamp_ = timestamp;
}

}  // namespace platform::ui
