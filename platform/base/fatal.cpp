/*
 * Writes the message as one line to standard error, then aborts.
 */
#include "platform/base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void fatal(std::string_view message) {
    // "%.*s" prints exactly size bytes, so the view needs no terminating NUL.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform
