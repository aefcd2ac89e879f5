#pragma once
// Responder: something that can handle touches, a view or a screen's controller. A touch
// event goes to the view under it; whatever that view does not handle goes up the chain of
// next responders (a view's controller, else its superview). Main loop only.

#include "platform/ui/view/touch.h"

namespace platform::ui {

class Responder {
  public:
    virtual ~Responder() = default;

    virtual Responder* nextResponder() const = 0;

    // The default passes each event to the next responder.
    virtual void touchesBegan(const TouchSet& touches, const TouchEvent& event);
    virtual void touchesMoved(const TouchSet& touches, const TouchEvent& event);
    virtual void touchesEnded(const TouchSet& touches, const TouchEvent& event);
    virtual void touchesCancelled(const TouchSet& touches, const TouchEvent& event);
};

}  // namespace platform::ui
