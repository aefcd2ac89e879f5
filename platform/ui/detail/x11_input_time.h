#pragma once
// The X server's time stamp of the X event an SDL_SYSWMEVENT carries: SDL passes each X event
// on that way (when the program enables them) just before the SDL events it makes of it, so the
// stamp of the last one is the time of the input the next mouse event stands for.
//
// Main thread (as SDL's events).

#include <cstdint>
#include <optional>

union SDL_Event;

namespace platform::ui::detail {

// The server's time (milliseconds) of the input an SDL_SYSWMEVENT from X11 carries (a button,
// the pointer's motion or crossing, a key); none for any other event.
std::optional<uint32_t> x11InputTime(const SDL_Event& event);

}  // namespace platform::ui::detail
