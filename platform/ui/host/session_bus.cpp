#include "platform/ui/host/session_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform::ui {

namespace {

// Where libdbus looks for the session bus when the environment names none: the user's bus,
// a socket this user owns at $XDG_RUNTIME_DIR/bus.
bool userBusIsThere() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    const std::string socket = std::string(runtime) + "/bus";
    struct stat found {};
    return ::stat(socket.c_str(), &found) == 0 && S_ISSOCK(found.st_mode) &&
           found.st_uid == ::getuid();
}

}  // namespace

void nameNoSessionBusUnlessOneIsThere() {
    if (const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS"); named && *named) return;
    if (userBusIsThere()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace platform::ui
