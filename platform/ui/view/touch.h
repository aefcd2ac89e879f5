#pragma once
// Touches: one finger (or the mouse's left button) on the screen, from down to up. The
// window finds the view under a new touch, and every later event of that touch goes to the
// same view. Main loop only.

#include <memory>
#include <vector>

#include "platform/base/geometry.h"

namespace platform::ui {

class View;
class Window;

enum class TouchPhase { began, moved, stationary, ended, cancelled };

class Touch {
  public:
    Touch(long id, Point locationInWindow, double timestamp)
        : id_(id),
          location_(locationInWindow),
          previous_(locationInWindow),
          timestamp_(timestamp) {}

    long id() const { return id_; }
    TouchPhase phase() const { return phase_; }
    // Seconds on the window's clock.
    double timestamp() const { return timestamp_; }
    int tapCount() const { return tapCount_; }
    // The view the touch began in (kept even when the touch moves out of it).
    std::shared_ptr<View> view() const { return view_.lock(); }
    Window* window() const { return window_; }

    // Where the touch is now and was at its previous event, in `view`'s coordinates (the
    // window's when `view` is null).
    Point location(const View* view) const;
    Point previousLocation(const View* view) const;

    // Set by the window while it delivers events.
    void update(TouchPhase phase, Point locationInWindow, double timestamp);
    void setView(const std::shared_ptr<View>& view) { view_ = view; }
    void setWindow(Window* window) { window_ = window; }
    void setTapCount(int count) { tapCount_ = count; }

  private:
    long id_;
    TouchPhase phase_ = TouchPhase::began;
    Point location_;
    Point previous_;
    double timestamp_;
    int tapCount_ = 1;
    std::weak_ptr<View> view_;
    Window* window_ = nullptr;
};

using TouchPtr = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchPtr>;

// The event a set of touches belongs to.
struct TouchEvent {
    double timestamp = 0;
    TouchSet allTouches;
};

}  // namespace platform::ui
