/*
 * Spawns the built program with posix_spawnp, its standard output and error sent through two
 * close-on-exec pipes, each drained by a reader thread into a string under mutex_. Readers notify
 * changed_ on each chunk and when their stream closes, decrementing openStreams_. Waits watch that
 * count and a progress tuple of the child tree's processor ticks and the byte counts, giving up
 * only after a stall with no change. wait then reaps the child and caches its status in ended_ and
 * status_, which signal and the destructor consult.
 */
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <tuple>

#include "korvane_build_info.h"
#include "platform/storage/files.h"
#include "tests/support/programs.h"
#include "tests/support/progress_wait.h"

extern char** environ;

namespace korvane::test {

namespace fs = std::filesystem;

fs::path korvaneProgram() {
    return KORVANE_PROGRAM_PATH;
}

void prepareChildResources(const fs::path& home, const fs::path& resources,
                           const fs::path& catalogue, const fs::path& storage) {
    // Links each shipped entry except catalogue and storage, which point at the test's own folders
    // instead; create_symlink throws when a link already exists, so the resources folder must be
    // fresh.
    const fs::path shipped = fs::path(KORVANE_SOURCE_DIR) / "resources";
    fs::create_directories(resources);
    for (const auto& entry : fs::directory_iterator(shipped)) {
        const auto name = entry.path().filename();
        if (name == "catalogue" || name == "storage") continue;
        fs::create_symlink(entry.path(), resources / name);
    }
    fs::create_directories(catalogue);
    fs::create_directories(storage);
    fs::create_symlink(catalogue, resources / "catalogue");
    fs::create_symlink(storage, resources / "storage");
    fs::create_directories(home / "Config");
    (void)platform::storage::writeAtomically(
        home / "Config" / "settings.json",
        std::string_view(R"({"scene": {"retargetPauseMilliseconds": 0}})"));
}

ProgramRun::ProgramRun(const std::vector<std::string>& arguments, const Environment& environment,
                       const std::vector<std::string>& launcher) {
    // On a failed pipe the constructor returns with pid_ at -1, so started() is false.
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return;
    }
    const std::string program = korvaneProgram().string();
    std::vector<std::string> argv = launcher;
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (auto& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    std::vector<std::string> env;
    // Copies the parent's environment minus every name the caller listed; those come back only
    // when given a value, so nullopt removes a variable.
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (!environment.count(text.substr(0, text.find('=')))) env.push_back(text);
    }
    for (const auto& [name, value] : environment)
        if (value) env.push_back(name + "=" + *value);
    std::vector<char*> envPointers;
    for (auto& entry : env) envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no blocked signals and with SIGINT and SIGTERM at their default
    // action, whatever this process inherited, so a signal the test sends ends it.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv.front().c_str(), &actions, &attributes, argvPointers.data(),
                       envPointers.data()) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // With the parent's write ends closed, readers see end of file only when the child side closes
    // them; on a failed spawn the read ends are closed too and no reader starts.
    if (pid_ <= 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return;
    }
    // Set before the readers start, since each decrements it when its stream ends.
    openStreams_ = 2;
    readers_.emplace_back([this, fd = outPipe[0]] { collect(fd, output_); });
    readers_.emplace_back([this, fd = errPipe[0]] { collect(fd, messages_); });
}

ProgramRun::~ProgramRun() {
    // A child never reaped is killed and reaped first, since the readers return only at end of
    // file on its pipes.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (auto& reader : readers_) reader.join();
}

void ProgramRun::collect(int fd, std::string& into) {
    char chunk[4096];
    while (true) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // Interrupted reads are retried; end of file or any other error ends the stream.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        into.append(chunk, static_cast<size_t>(n));
        changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    --openStreams_;
    changed_.notify_all();
}

template <class Done>
bool ProgramRun::waitWhileChildAdvances(std::unique_lock<std::mutex>& lock, Done done,
                                        std::chrono::seconds stall) {
    using Clock = std::chrono::steady_clock;
    // What the child has done so far: its process tree's processor time and what it wrote.
    auto progress = [&] {
        return std::tuple(processTreeWork(pid_), output_.size(), messages_.size());
    };
    auto seen = progress();
    auto lastStep = Clock::now();
    while (!done()) {
        // Wakes on each chunk or stream end, and at least every 50 ms to sample processor time,
        // which sends no notification.
        changed_.wait_for(lock, std::chrono::milliseconds(50));
        auto now = progress();
        if (now != seen) {
            seen = now;
            lastStep = Clock::now();
        } else if (Clock::now() - lastStep > stall) {
            // At the stall limit the answer is done's value then, so work that finished in the
            // last interval still counts.
            return done();
        }
    }
    return true;
}

bool ProgramRun::waitForMessages(const std::string& text, std::chrono::seconds stall) {
    std::unique_lock lock(mutex_);
    waitWhileChildAdvances(
        lock, [&] { return messages_.find(text) != std::string::npos || openStreams_ == 0; },
        stall);
    return messages_.find(text) != std::string::npos;
}

void ProgramRun::signal(int number) const {
    if (pid_ > 0 && !ended_) ::kill(pid_, number);
}

int ProgramRun::wait(std::chrono::seconds stall) {
    if (pid_ <= 0) return -1;
    if (ended_) return status_;
    {
        std::unique_lock lock(mutex_);
        // A stall kills the child, so the blocking waitpid below returns.
        if (!waitWhileChildAdvances(
                lock, [&] { return openStreams_ == 0; }, stall))
            ::kill(pid_, SIGKILL);
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    ended_ = true;
    // Example: exit(3) gives 3; death by SIGINT gives 128 + 2 = 130, as in the header's example.
    if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) status_ = 128 + WTERMSIG(status);
    return status_;
}

std::string ProgramRun::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

std::string ProgramRun::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

}  // namespace korvane::test
