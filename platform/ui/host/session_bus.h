#pragma once
// The desktop's session bus (D-Bus) as SDL meets it when it starts a subsystem. SDL connects to
// the session bus then (for the screen saver and input methods). Where the environment names no
// bus (DBUS_SESSION_BUS_ADDRESS unset or empty) and none waits at $XDG_RUNTIME_DIR/bus, libdbus
// "autolaunches" one: it forks the process and runs dbus-launch in the child. In a process whose
// other threads already run that fork is unsafe: the child may wait for ever on a lock another
// thread held at the fork (the allocator's, under the sanitizers), and the process with it. A
// bus started that way would serve this process alone, of no use to it anyway.
//
// nameNoSessionBusUnlessOneIsThere() sets DBUS_SESSION_BUS_ADDRESS to "disabled:" in that case
// alone: an address of no transport libdbus knows, so its connection fails at once, without a
// fork, and SDL goes on without the bus, as it does on a machine without D-Bus. A bus the
// environment names, or the user's bus at $XDG_RUNTIME_DIR/bus (a socket of this user's), is
// left as it is. The programs the process starts afterwards inherit the setting: they too find
// no bus to start.
//
//   nameNoSessionBusUnlessOneIsThere();
//   SDL_InitSubSystem(SDL_INIT_VIDEO);
//
// Main thread, before SDL starts a subsystem. It may change the environment, which other
// threads should not read at that moment (getenv); it does so once at most per process.

namespace platform::ui {

void nameNoSessionBusUnlessOneIsThere();

}  // namespace platform::ui
