#include "platform/ui/detail/x11_input_time.h"

// Xlib's names (Status, Window, None...) clash with ours: this file includes no header of the
// layer but its own, and is compiled apart from the others (platform/ui/CMakeLists.txt).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace platform::ui::detail {

std::optional<uint32_t> x11InputTime(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    const XEvent& x = event.syswm.msg->msg.x11.event;
    switch (x.type) {
        case ButtonPress:
        case ButtonRelease:
            return static_cast<uint32_t>(x.xbutton.time);
        case MotionNotify:
            return static_cast<uint32_t>(x.xmotion.time);
        case EnterNotify:
        case LeaveNotify:
            return static_cast<uint32_t>(x.xcrossing.time);
        case KeyPress:
        case KeyRelease:
            return static_cast<uint32_t>(x.xkey.time);
        default:
            return std::nullopt;
    }
}

}  // namespace platform::ui::detail
