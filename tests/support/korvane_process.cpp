/*
 * Starts a built program with posix_spawn, with stdin from /dev/null and stdout and stderr
 * redirected to files in a temporary folder of its own, and reaps it once. The constructor records
 * the child's pid, or -1 when the spawn fails. wait blocks on waitpid and caches the translated
 * status, and the destructor waits again before deleting the folder. outputText and errorText read
 * those files whole, so they hold the full output once wait has returned.
 */
#include "tests/support/korvane_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/programs.h"

extern char** environ;

namespace korvane::test {

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

fs::path KorvaneProcess::program() {
    return KORVANE_PROGRAM_PATH;
}

KorvaneProcess::KorvaneProcess(const std::vector<std::string>& arguments)
    : KorvaneProcess(program(), arguments) {}

KorvaneProcess::KorvaneProcess(const fs::path& programPath,
                               const std::vector<std::string>& arguments) {
    // A random 64-bit suffix keeps apart the folders of processes started at the same time.
    std::mt19937_64 random{std::random_device{}()};
    folder_ = fs::temp_directory_path() / ("korvane-process-" + std::to_string(random()));
    fs::create_directories(folder_);
    const std::string out = (folder_ / "stdout").string();
    const std::string err = (folder_ / "stderr").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string path = programPath.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child inherits the test's environment. A failed spawn leaves pid_ at -1, which wait
    // treats as nothing to reap.
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

KorvaneProcess::~KorvaneProcess() {
    (void)wait();
    std::error_code ignored;
    // Errors are ignored so that the destructor never throws.
    fs::remove_all(folder_, ignored);
}

int KorvaneProcess::wait() {
    if (pid_ < 0) return -1;
    // A child can be reaped only once, so later calls return the cached status.
    if (waited_) return status_;
    int status = 0;
    pid_t ended;
    // Retries when a signal interrupts the wait.
    do {
        ended = ::waitpid(pid_, &status, 0);
    } while (ended < 0 && errno == EINTR);
    waited_ = true;
    if (ended < 0) {
        status_ = -1;
    } else if (WIFEXITED(status)) {
        status_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // Follows the shell convention: a child killed by SIGKILL (9) reports 137.
        status_ = 128 + WTERMSIG(status);
    }
    return status_;
}

std::string KorvaneProcess::outputText() const {
    return readAll(folder_ / "stdout");
}

std::string KorvaneProcess::errorText() const {
    return readAll(folder_ / "stderr");
}

}  // namespace korvane::test
