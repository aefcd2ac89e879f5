#pragma once
// The window host's watch on its X11 connection and its window. Xlib meets a lost connection
// (the X server ended, its socket closed) inside whatever call found it, and by default ends the
// process there with exit(1): exit-time destructors then run on the main thread while other
// threads still work, and the program's own end is skipped. While the watch is on, the
// connection of the host's window is left in Xlib's error state instead (later calls on it fail
// at once), the loss is recorded, and the call that found it returns, with Xlib's locks on the
// connection as they were before the loss (other threads may still lock it), so the host can end
// its loop and the program end the way it always does.
//
// Another X11 connection of the process that is lost (SDL keeps a second one, which it only
// writes to when another thread wakes a waiting event loop) cannot be left that way: the
// process then ends at once with status 1, without exit-time destructors.
//
// An X protocol error (the server refused a request: a window that no longer exists, say) also
// ends the process inside Xlib by default, with exit(1), whichever connection it came on. While
// the watch is on, none does: each is logged ("window: the X server refused a request: BadWindow
// ..., request X_ChangeProperty, resource 0x..."), and the call that met it goes on. One that
// says the watched window no longer exists (BadWindow or BadDrawable on the window: another
// program destroyed it, as `xdotool windowclose` does) also records the window as gone, as its
// DestroyNotify does when the host passes that on (noticeX11Event); the host then ends its loop
// as for a lost connection. The window is taken as the one SDL has when the watch begins (its
// frame buffer set up: SDL no longer replaces it then).
//
// Main thread (as SDL's video calls); a loss or an error may be met on whichever thread's Xlib
// call found it.

#include <optional>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace platform::ui::detail {

// Watches the X11 connection `window` is on, and the window; false (nothing watched) when SDL's
// video runs on another driver. One window at a time: a second call moves the watch.
bool watchX11Connection(SDL_Window* window);
// The display's name (":3") once the watched connection was lost; none before.
std::optional<std::string> lostX11Connection();
// The display's name once the watched window has gone (another program destroyed it); none
// before.
std::optional<std::string> lostX11Window();
// Takes note of an X event SDL passed on (SDL_SYSWMEVENT): the watched window's DestroyNotify
// records it as gone. Any other event changes nothing.
void noticeX11Event(const SDL_Event& event);
// Ends the watch (the window goes); Xlib's own handling applies again, except to protocol
// errors when the window or the connection was lost: SDL's video is then left as it is, with
// requests of its own about the window that may still be refused, and those stay logged.
void stopWatchingX11Connection();

}  // namespace platform::ui::detail
