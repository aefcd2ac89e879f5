#pragma once
// What the recorder's host programs that run themselves as child processes share: waits that
// give up only when the work stops (the processor time of this process's other threads, or of
// a child), a child run with its output in a file, and a look at a folder's entries.
//
//   korvane::test::awaitWork([&] { return done.load(); }, "the stop's completion");
//   const auto run = korvane::test::runChild({self, "run", "stop-in-progress"}, documents);
//   if (!run.exitedWith(0)) korvane::test::fail(run.describe() + "\n" + run.output);
//
// Failures are thrown as recorder_host_checks.h's Failure. A child that stops working without
// ending is killed before the failure is thrown, so nothing started here outlives the host.
//
// Threads: the calling thread; the waits poll every few milliseconds.
//
// The recorder's public headers aside, the standard library and POSIX only: the hosts link
// nothing but the recorder's library.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/progress_wait.h"
#include "tests/support/recorder_host_checks.h"

extern char** environ;

namespace korvane::test {

// Processor time of this process's threads but the calling one, in milliseconds: the work of
// the recorder (and of the host's callbacks), not the wait's own.
inline long long othersWorkMilliseconds() {
    const auto read = [](clockid_t clock) {
        timespec now{};
        ::clock_gettime(clock, &now);
        return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    return (read(CLOCK_PROCESS_CPUTIME_ID) - read(CLOCK_THREAD_CPUTIME_ID)) / 1000000;
}

// Waits until `ready()` holds; fails once the process's other threads have done no work (less
// than a few milliseconds, which the two clock readings may differ by) for a whole stall limit
// (progress_wait.h).
template <class Ready>
void awaitWork(Ready&& ready, const std::string& what) {
    long long seen = othersWorkMilliseconds();
    const auto work = [&] {
        if (const long long now = othersWorkMilliseconds(); now - seen >= 5) seen = now;
        return seen;
    };
    if (!waitWhileAdvancing(ready, work)) fail(what + " never came: the work stopped");
}

// For a run whose end comes from another thread (std::exit there): waits without using the
// processor, so that the run's parent sees a run that never ends stop working.
[[noreturn]] inline void awaitTheEnd() {
    for (;;) ::pause();
}

// The processor time a child has used (its utime and stime from /proc), as text; empty once
// it cannot be read.
inline std::string childWork(pid_t child) {
    std::ifstream in("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return {};
    // utime and stime: the 14th and 15th fields, counted after the command's ")".
    std::istringstream fields(line.substr(close + 2));
    std::string field, work;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) work += field + " ";
    }
    return work;
}

// A child's end: its wait status and what it printed (standard output and error together).
struct ChildRun {
    int status = 0;
    std::string output;

    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    std::string describe() const {
        if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
        return "exit " + std::to_string(WEXITSTATUS(status));
    }
    // The text after "<key> " on the first line that starts with it; empty when none does.
    std::string line(const std::string& key) const {
        std::istringstream lines(output);
        for (std::string text; std::getline(lines, text);) {
            if (text.starts_with(key + " ")) return text.substr(key.size() + 1);
        }
        return {};
    }
    bool printed(const std::string& text) const {
        std::istringstream lines(output);
        for (std::string each; std::getline(lines, each);) {
            if (each == text) return true;
        }
        return false;
    }
};

// Runs `arguments` (the program first) with its output in `outputFile` and waits for its end
// for as long as it uses the processor; a child that stops working without ending is killed
// and the run fails.
inline ChildRun runChild(const std::vector<std::string>& arguments,
                         const std::filesystem::path& outputFile) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) fail("cannot start " + arguments.front() + ": " + std::strerror(spawned));

    ChildRun run;
    bool ended = false;
    const bool done = waitWhileAdvancing(
        [&] {
            const pid_t waited = ::waitpid(child, &run.status, WNOHANG);
            ended = waited == child || waited < 0;
            return ended;
        },
        [&] { return childWork(child); });
    if (!done || !ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &run.status, 0);
    }
    std::ifstream in(outputFile);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    if (!done) fail("a run stopped working without ending:\n" + run.output);
    return run;
}

// The entries of a folder by name, hidden ones included when asked; none for a missing folder.
inline std::vector<std::string> folderEntries(const std::filesystem::path& folder, bool hidden) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (hidden || name.front() != '.') names.push_back(name);
    }
    return names;
}

// The staged files in the folder (".<name>.staged-<pid>-…", made while a file is written).
inline std::vector<std::string> stagedEntries(const std::filesystem::path& folder) {
    std::vector<std::string> staged;
    for (auto& name : folderEntries(folder, true)) {
        if (name.find(".staged-") != std::string::npos) staged.push_back(name);
    }
    return staged;
}

inline std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// A new temporary folder, removed when the value goes.
struct TemporaryFolder {
    std::filesystem::path path;
    explicit TemporaryFolder(const std::string& prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) fail("cannot make a temporary folder");
        path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

}  // namespace korvane::test
