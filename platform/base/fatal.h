#pragma once
// fatal(): stops the process on a set-up error it cannot go on without (a resource missing
// from the build, an app folder that cannot be made, a store that cannot be opened). Prints
// the message as one line on standard error and aborts, so a crash report and a core dump
// show where. Not for failures a caller can handle: those are Result values.
//
//   if (!shipped) fatal("Missing app resource: settings.json");

#include <string_view>

namespace platform {

[[noreturn]] void fatal(std::string_view message);

}  // namespace platform
