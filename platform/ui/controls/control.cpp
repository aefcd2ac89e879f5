/*
 * Tracks one touch at a time. touchesBegan records its id and highlights, touchesMoved updates the
 * highlight against slack-widened bounds, and touchesEnded or touchesCancelled clear tracking and
 * report the outcome as control events. Actions are entries with increasing ids, run by
 * sendActions in the order they were added. hitTest lets the control take touches that land on its
 * own non-control subviews. Disabling during a touch ends tracking without sending any event.
 */
#include "platform/ui/controls/control.h"

namespace platform::ui {

Control::Control(Rect frame) : View(frame) {}

void Control::setEnabled(bool enabled) {
    // Unchanged: nothing to redraw or reset.
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Tracking is dropped silently; later moves and the lift are ignored because tracking_ is
    // false.
    if (!enabled && tracking_) {
        tracking_ = false;
        trackedTouch_ = -1;
        setHighlighted(false);
    }
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void Control::setSelected(bool selected) {
    selected_ = selected;
    setNeedsDisplay();
}

ControlState Control::state() const {
    // normal is zero, so each flag is ORed in: highlighted and selected give 5.
    ControlState state = ControlState::normal;
    if (highlighted_) state = state | ControlState::highlighted;
    if (!enabled_) state = state | ControlState::disabled;
    if (selected_) state = state | ControlState::selected;
    return state;
}

Control::ActionId Control::addAction(ControlEvent event, Action action) {
    // Ids start at 1 and only grow, so an id is never reused and removing one twice does nothing.
    ActionId id = nextId_++;
    actions_.push_back({id, event, std::move(action)});
    return id;
}

void Control::removeAction(ActionId id) {
    std::erase_if(actions_, [id](const Entry& entry) { return entry.id == id; });
}

void Control::removeAllActions() {
    actions_.clear();
}

void Control::sendActions(ControlEvent event) {
    // Copy: an action may remove actions or drop the control.
    std::vector<Action> toRun;
    for (const Entry& entry : actions_) {
        // Entries with an empty callable are skipped.
        if (entry.event == event && entry.action) toRun.push_back(entry.action);
    }
    // Holds a shared reference to this view while actions run, so an action dropping the last
    // owner does not destroy the control mid-loop.
    ViewPtr keepAlive = sharedView();
    for (const Action& action : toRun) action();
}

size_t Control::actionCount(ControlEvent event) const {
    size_t count = 0;
    for (const Entry& entry : actions_) count += entry.event == event ? 1 : 0;
    return count;
}

ViewPtr Control::hitTest(Point point, const TouchEvent* event) {
    ViewPtr hit = View::hitTest(point, event);
    // The subviews of a control (its label, its icon) never take its touches.
    if (hit && hit.get() != this && isUserInteractionEnabled() && !isHidden()) {
        bool ownContent = true;
        // Walks from the hit view up to this control; any control on the way, the hit view
        // included, keeps the hit so nested controls get their own touches.
        for (View* view = hit.get(); view && view != this; view = view->superview()) {
            if (dynamic_cast<Control*>(view)) ownContent = false;
        }
        if (ownContent) return sharedView();
    }
    return hit;
}

bool Control::containsTrackedPoint(const TouchPtr& touch) const {
    Point point = touch->location(this);
    // Slack applies on every side: a 100x44 control accepts x from -24 to 124.
    return bounds().insetBy(-trackingSlack, -trackingSlack).contains(point);
}

void Control::touchesBegan(const TouchSet& touches, const TouchEvent& /*event*/) {
    if (!enabled_ || tracking_ || touches.empty()) return;
    // Only the set's first touch is tracked; touches beginning while one is tracked are ignored.
    trackedTouch_ = touches.front()->id();
    tracking_ = true;
    touchInside_ = true;
    setHighlighted(true);
    sendActions(ControlEvent::touchDown);
}

void Control::touchesMoved(const TouchSet& touches, const TouchEvent& /*event*/) {
    if (!tracking_) return;
    for (const TouchPtr& touch : touches) {
        if (touch->id() != trackedTouch_) continue;
        bool inside = containsTrackedPoint(touch);
        touchInside_ = inside;
        if (inside != highlighted_) setHighlighted(inside);
        // A drag event goes out on every move; the highlight changes only when inside flips.
        sendActions(inside ? ControlEvent::touchDragInside : ControlEvent::touchDragOutside);
    }
}

void Control::touchesEnded(const TouchSet& touches, const TouchEvent& /*event*/) {
    if (!tracking_) return;
    for (const TouchPtr& touch : touches) {
        if (touch->id() != trackedTouch_) continue;
        bool inside = containsTrackedPoint(touch);
        // State is reset before didEndTracking and the actions, so both see the control neither
        // tracking nor highlighted.
        tracking_ = false;
        trackedTouch_ = -1;
        touchInside_ = false;
        setHighlighted(false);
        didEndTracking(inside);
        // enabled_ is checked again after the hook; a lift inside a disabled control reports
        // touchUpOutside.
        if (inside && enabled_) {
            sendActions(ControlEvent::touchUpInside);
            sendActions(ControlEvent::primaryActionTriggered);
        } else {
            sendActions(ControlEvent::touchUpOutside);
        }
    }
}

void Control::touchesCancelled(const TouchSet& touches, const TouchEvent& /*event*/) {
    if (!tracking_) return;
    for (const TouchPtr& touch : touches) {
        if (touch->id() != trackedTouch_) continue;
        tracking_ = false;
        trackedTouch_ = -1;
        touchInside_ = false;
        setHighlighted(false);
        // Cancelled touches send touchCancel and no up event.
        sendActions(ControlEvent::touchCancel);
    }
}

}  // namespace platform::ui
