#pragma once
// Control: a view that tracks a finger and reports what happened as control events to the
// actions added for them. A touch that starts on an enabled control highlights it while the
// finger is over it (with some slack around the bounds); lifting the finger there sends
// touchUpInside (the usual "tap" of a button), lifting it elsewhere touchUpOutside, a
// cancelled touch (a gesture took it) touchCancel. A disabled control hears no touches and
// passes them to nothing (it stays the hit view, so what lies under it does not get them).
//
// Subclasses react to state changes by overriding setHighlighted / setEnabled / setSelected
// (call the base first). Actions are plain callables; an owner's method goes in through
// bindWeak (platform/base/bind_weak.h), which holds the owner weakly.
//
//   button->addAction(ControlEvent::touchUpInside, platform::bindWeak(this, &Screen::tapped));
//
// Main loop only.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/view/view.h"

namespace platform::ui {

enum class ControlEvent : uint32_t {
    touchDown = 1 << 0,
    touchDragInside = 1 << 2,
    touchDragOutside = 1 << 3,
    touchUpInside = 1 << 6,
    touchUpOutside = 1 << 7,
    touchCancel = 1 << 8,
    valueChanged = 1 << 12,
    primaryActionTriggered = 1 << 13,
};

// Combinable states; a button's per-state values fall back to `normal`.
enum class ControlState : uint32_t {
    normal = 0,
    highlighted = 1 << 0,
    disabled = 1 << 1,
    selected = 1 << 2,
};
constexpr ControlState operator|(ControlState a, ControlState b) {
    return static_cast<ControlState>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

class Control : public View {
  public:
    using Action = std::function<void()>;
    using ActionId = uint64_t;

    explicit Control(Rect frame = {});

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool takesTouchesFromAncestorGestures() const override { return isEnabled(); }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    // The combination of the three flags above.
    ControlState state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    ActionId addAction(ControlEvent event, Action action);
    void removeAction(ActionId id);
    void removeAllActions();
    // Runs the actions of `event` now, in the order they were added.
    void sendActions(ControlEvent event);
    size_t actionCount(ControlEvent event) const;

    void touchesBegan(const TouchSet& touches, const TouchEvent& event) override;
    void touchesMoved(const TouchSet& touches, const TouchEvent& event) override;
    void touchesEnded(const TouchSet& touches, const TouchEvent& event) override;
    void touchesCancelled(const TouchSet& touches, const TouchEvent& event) override;

    ViewPtr hitTest(Point point, const TouchEvent* event) override;

  protected:
    // How far outside its bounds a tracked finger still counts as inside.
    static constexpr double trackingSlack = 24;
    // Hooks for subclasses that track themselves (a switch).
    virtual void didEndTracking(bool /*inside*/) {}

  private:
    bool containsTrackedPoint(const TouchPtr& touch) const;

    struct Entry {
        ActionId id;
        ControlEvent event;
        Action action;
    };
    std::vector<Entry> actions_;
    ActionId nextId_ = 1;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool selected_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    long trackedTouch_ = -1;
};

}  // namespace platform::ui
