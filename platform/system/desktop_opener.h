#pragma once
// The desktop's opener (xdg-open), shared by the address and folder openers. It is started on
// one argument, passed as it is (no shell in between), and reaped on a thread of its own when
// it ends, so it leaves no zombie behind. The callers check the argument first: an address or
// an absolute folder path, never something xdg-open could take for an option.
//
// Fails when the program cannot start (not installed, no processes left); what the desktop
// then does with the argument is not known here. Any thread.

#include <string>

#include "platform/base/result.h"

namespace platform::system {

Result<void> startDesktopOpener(const std::string& argument);

}  // namespace platform::system
