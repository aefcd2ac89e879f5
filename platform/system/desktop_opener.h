#pragma once
// The desktop's opener (xdg-open), shared by the address and folder openers. It is started on
// one argument, passed as it is (no shell in between), and waited for on a thread of its own,
// so it leaves no zombie behind and its end is known: `ended` (when given) hears, on the main
// loop, success when it exits with status 0, else a failure that says how it ended ("xdg-open
// ended with status 1", "xdg-open was ended by signal 9"). The callers check the argument first: an
// address or an absolute folder path, never something xdg-open could take for an option.
//
// Fails at once when the program cannot start (not installed, no processes left); then
// `ended` is not called. Otherwise `ended` runs once.
//
// Any thread; `ended` runs on the main loop.
//
//   auto started = startDesktopOpener(address, [](Result<void> ended) { ... });

#include <functional>
#include <string>

#include "platform/base/result.h"

namespace platform::system {

Result<void> startDesktopOpener(const std::string& argument,
                                std::function<void(Result<void>)> ended = {});

}  // namespace platform::system
