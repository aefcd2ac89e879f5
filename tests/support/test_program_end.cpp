/*
 * Keeps the steps registered for the program's end in a function-local list and runs them newest
 * first. It then turns the main loop and polls every queue until no work is left, and exits at
 * once with status 1 when waitWhileAdvancing gives up.
 */
#include "tests/support/test_program_end.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "tests/support/progress_wait.h"

namespace korvane::test {

namespace {

std::vector<std::function<void()>>& ends() {
    static std::vector<std::function<void()>> registered;
    return registered;
}

}  // namespace

void addProgramEnd(std::function<void()> end) {
    ends().push_back(std::move(end));
}

void endTestProgram() {
    for (auto end = ends().rbegin(); end != ends().rend(); ++end) (*end)();
    // The main loop keeps turning: a task may be waiting for it.
    auto& loop = platform::dispatch::main();
    const bool ended = waitWhileAdvancing(
        [&] {
            loop.drain();
            // A zero wait only polls. Each round drains the main loop first, so a queued task that
            // needs the main thread can still finish.
            return platform::dispatch::waitUntilQueuedWorkEnds(std::chrono::milliseconds(0));
        },
        [] { return otherThreadsWork(); });
    if (!ended) {
        std::fprintf(stderr, "test program: work the tests started stood still and did not end\n");
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

}  // namespace korvane::test
