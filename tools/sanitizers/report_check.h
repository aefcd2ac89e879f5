#pragma once
// The check of a suppression file: a fault of our own, made on purpose in a child process (this
// program run again with the fault's name as its argument), must still be reported under that
// file. The child gets the sanitizer options of this process's environment (those `make
// sanitize` gives) with the file and the exit status 86 put last, so they are the ones in force;
// its standard error is read to its end. A fault counts as reported when the child ends with 86
// and its report holds the case's text (the function of ours that made it, where the report's
// stacks reach it); a case that frees what it made (a control) must end with 0, so the file
// still covers what the library keeps on its own, and the report of the fault is the fault's.
//
// Runs on the thread of main, before any other thread starts; failures are printed to standard
// error and counted in the status of main.
//
//   return korvane::sanitizers::checkCases(argv[0], "TSAN_OPTIONS", argv[1], kCases);

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace korvane::sanitizers {

inline constexpr int kReportedStatus = 86;

struct Case {
    const char* name;      // the child's argument
    const char* reported;  // text its report holds; nullptr: a control, which ends without one
};

struct ChildEnd {
    int status = -1;  // the exit status, 128 + a signal, or -1 when it could not start
    std::string messages;
};

// Runs `program name` with `optionsVariable` set to its value here plus
// ":suppressions=<suppressions>:exitcode=86".
inline ChildEnd runChild(const char* program, const char* name, const char* optionsVariable,
                         const char* suppressions) {
    ChildEnd end;
    std::string options;
    if (const char* inherited = std::getenv(optionsVariable)) options = inherited;
    options += std::string(":suppressions=") + suppressions +
               ":exitcode=" + std::to_string(kReportedStatus);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return end;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return end;
    }
    if (pid == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        setenv(optionsVariable, options.c_str(), 1);
        execl(program, program, name, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0 ||
           (count < 0 && errno == EINTR)) {
        if (count > 0) end.messages.append(buffer, static_cast<size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return end;
}

// Runs every case; the number of cases that did not end as they should (0: all did).
inline int checkCases(const char* program, const char* optionsVariable, const char* suppressions,
                      std::span<const Case> cases) {
    int failed = 0;
    for (const Case& c : cases) {
        const ChildEnd end = runChild(program, c.name, optionsVariable, suppressions);
        const bool ok = c.reported ? end.status == kReportedStatus &&
                                         end.messages.find(c.reported) != std::string::npos
                                   : end.status == 0;
        if (ok) continue;
        ++failed;
        if (c.reported) {
            std::fprintf(stderr,
                         "%s: the fault was not reported under %s (status %d, %d expected, and a "
                         "report holding \"%s\"); an entry of the file hides it.\n",
                         c.name, suppressions, end.status, kReportedStatus, c.reported);
        } else {
            std::fprintf(stderr,
                         "%s: a run without a fault of ours ended with status %d under %s, not 0; "
                         "the file misses something the library does on its own.\n",
                         c.name, end.status, suppressions);
        }
        std::fprintf(stderr, "--- its messages:\n%s---\n", end.messages.c_str());
    }
    return failed;
}

}  // namespace korvane::sanitizers
