/*
 * Starts xdg-open with posix_spawnp, which searches PATH and passes the argument without a shell.
 * A detached thread then waits for the child and posts how it ended to the main loop. Only a
 * failure to spawn returns to the caller; everything after that reaches `ended`.
 */
#include "platform/system/desktop_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dispatch/main_loop.h"

extern char** environ;

namespace platform::system {

namespace {

// How the opener ended, from its wait status.
Result<void> outcome(const std::string& program, int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFEXITED(status))
        return fail(program + " ended with status " + std::to_string(WEXITSTATUS(status)));
    if (WIFSIGNALED(status))
        return fail(program + " was ended by signal " + std::to_string(WTERMSIG(status)));
    return fail(program + " ended in an unknown way");
}

}  // namespace

Result<void> startDesktopOpener(const std::string& argument,
                                std::function<void(Result<void>)> ended) {
    std::string program = "xdg-open";
    // posix_spawnp takes non-const char*, so the program name and the argument are copied into
    // strings this call owns.
    std::string copy = argument;
    std::vector<char*> argv{program.data(), copy.data(), nullptr};
    pid_t pid = 0;
    const int status = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (status != 0) return fail(std::string("xdg-open could not start: ") + std::strerror(status));
    std::thread([pid, program, ended = std::move(ended)] {
        int waited = 0;
        pid_t reaped = 0;
        // A wait interrupted by a signal is retried. Any other failure leaves reaped negative with
        // errno set.
        while ((reaped = ::waitpid(pid, &waited, 0)) < 0 && errno == EINTR) {
        }
        // Even without a callback the child has been waited for, so it is reaped.
        if (!ended) return;
        Result<void> result =
            reaped < 0
                ? Result<void>(fail(program + " could not be waited for: " + std::strerror(errno)))
                : outcome(program, waited);
        dispatch::main().async([ended, result] { ended(result); });
    }).detach();
    return {};
}

}  // namespace platform::system
