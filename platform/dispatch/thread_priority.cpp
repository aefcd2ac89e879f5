#include "platform/dispatch/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::dispatch {

namespace {

// The nice value of one thread (PRIO_PROCESS with a thread id reads that thread alone on
// Linux); none when it cannot be read (the thread has ended).
bool readNice(id_t thread, int& nice) {
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return false;
    nice = value;
    return true;
}

}  // namespace

bool lowerCurrentThread(ThreadPriority priority) {
    if (priority == ThreadPriority::normal) return true;
    // PRIO_PROCESS with a thread id sets that thread alone on Linux.
    const id_t thread = static_cast<id_t>(::gettid());
    const int wanted = backgroundNice();
    if (currentThreadNice() >= wanted) return true;
    return ::setpriority(PRIO_PROCESS, thread, wanted) == 0;
}

int currentThreadNice() {
    int nice = 0;
    return readNice(static_cast<id_t>(::gettid()), nice) ? nice : 0;
}

int programNice() {
    // The main thread's id is the process's.
    int nice = 0;
    if (readNice(static_cast<id_t>(::getpid()), nice)) return nice;
    return currentThreadNice();  // the main thread has ended: this thread's own
}

int backgroundNice() {
    return std::min(programNice() + kBackgroundNice, kLowestNice);
}

}  // namespace platform::dispatch
