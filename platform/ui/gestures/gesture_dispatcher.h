#pragma once
// GestureDispatcher: gives a window's touches to the gesture recognisers of the views under
// them, before the views themselves hear them.
//
// A new touch goes to the recognisers of the view it starts on and of that view's ancestors
// (nearest first), except that an enabled control under the touch wins over its ancestors'
// tap and long-press recognisers (a button inside a tappable card still works); pans still see
// the touch. When a recogniser recognises its gesture, the others that may not recognise
// together with it fail, and when it cancels touches in its view the view hears a cancel and
// no more of that touch. Views with user interaction off are skipped by hit-testing, so their
// touches go to what lies under them.
//
// One dispatcher per window, owned by the window as its touch interceptor (install() makes it
// on first use). `tick` lets timing gestures (long press) fire while the finger rests: the
// window's display tick calls it. Main loop only.
//
//   GestureDispatcher::install(window);

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/view/touch.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

class GestureRecognizer;

class GestureDispatcher : public TouchInterceptor {
  public:
    // The window's dispatcher: the one it holds, or a new one it then holds.
    static std::shared_ptr<GestureDispatcher> install(Window& window);

    // Handles one touch event; true when the view under the touch must not hear it.
    bool dispatch(const TouchPtr& touch, const TouchEvent& event);
    bool interceptTouch(const TouchPtr& touch, const TouchEvent& event) override {
        return dispatch(touch, event);
    }
    // Timing gestures at the clock's time `now`.
    void tick(double now) override;

  private:
    struct Tracked {
        std::weak_ptr<Touch> touch;
        std::vector<std::weak_ptr<GestureRecognizer>> recognizers;
        bool viewCancelled = false;
    };
    void collect(const TouchPtr& touch, Tracked& tracked);
    void resolve(const TouchPtr& touch, const TouchEvent& event, Tracked& tracked);

    std::map<long, Tracked> touches_;
};

}  // namespace platform::ui
