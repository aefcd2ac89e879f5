#pragma once
// The window host's watch on its X11 connection. Xlib meets a lost connection (the X server
// ended, its socket closed) inside whatever call found it, and by default ends the process
// there with exit(1): exit-time destructors then run on the main thread while other threads
// still work, and the program's own end is skipped. While the watch is on, the connection of
// the host's window is left in Xlib's error state instead (later calls on it fail at once),
// the loss is recorded, and the call that found it returns, with Xlib's locks on the connection
// as they were before the loss (other threads may still lock it), so the host can end its loop
// and the program end the way it always does.
//
// Another X11 connection of the process that is lost (SDL keeps a second one, which it only
// writes to when another thread wakes a waiting event loop) cannot be left that way: the
// process then ends at once with status 1, without exit-time destructors.
//
// Main thread (as SDL's video calls); the loss may be recorded on whichever thread's Xlib call
// found it.

#include <optional>
#include <string>

struct SDL_Window;

namespace platform::ui::detail {

// Watches the X11 connection `window` is on; false (nothing watched) when SDL's video runs on
// another driver. One window at a time: a second call moves the watch.
bool watchX11Connection(SDL_Window* window);
// The display's name (":3") once the watched connection was lost; none before.
std::optional<std::string> lostX11Connection();
// Ends the watch (the window goes); Xlib's own handling applies again.
void stopWatchingX11Connection();

}  // namespace platform::ui::detail
