#include "platform/dispatch/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace platform::dispatch {

bool lowerCurrentThread(ThreadPriority priority) {
    if (priority == ThreadPriority::normal) return true;
    // PRIO_PROCESS with a thread id sets that thread alone on Linux.
    const id_t thread = static_cast<id_t>(::gettid());
    const int now = currentThreadNice();
    const int wanted = kBackgroundNice;
    if (now >= wanted) return true;
    return ::setpriority(PRIO_PROCESS, thread, wanted) == 0;
}

int currentThreadNice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    return errno == 0 ? nice : 0;
}

}  // namespace platform::dispatch
