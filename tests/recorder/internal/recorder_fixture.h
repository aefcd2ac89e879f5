#pragma once
// Shared set-up of the recorder's tests: a fresh temporary home whose Documents folder the
// recorder is told to use, and helpers that run the outside tools (ffprobe, Python) that read
// back what the recorder wrote.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qv7/setup.h"
#include "tests/support/progress_wait.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace qv7::test {

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        documents_ = home_.root() / "Documents";
        std::filesystem::create_directories(documents_);
        RecorderHost host;
        host.documentsFolder = documents_;
        host.version = "2.1";
        host.build = "314";
        host.bundleIdentifier = "org.example.scanner";
        qv7::setUp(host);
    }

    const std::filesystem::path& documents() const { return documents_; }

    korvane::test::TempHome home_;
    std::filesystem::path documents_;
};

// The files of a recorded sequence folder, in name order; "depth.zip" only for a camera with
// depth.
inline std::vector<std::string> sequenceFolderFiles(bool withDepth) {
    std::vector<std::string> files{"accelerometer.json",
                                   "camera_parameters.json",
                                   "first.jpg",
                                   "gyroscope.json",
                                   "rgb.mp4",
                                   "thermal.json",
                                   "timestamps.txt",
                                   "userData.json",
                                   "version.json"};
    if (withDepth) files.insert(files.begin() + 2, "depth.zip");
    return files;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A shell command run as a child process, in a process group of its own (so that what it
// starts goes with it), its standard output collected as it comes. With a `tag`, each line it
// prints is printed at once too, after "[tag] ", so that a test that never ends shows where
// its command stood. Its waits go on for as long as the command and what it started work
// (compute or print); once they have stood still for a stall limit they give up.
//
//   CommandRun host(command + " 2>&1", "host");
//   ASSERT_TRUE(host.waitForOutput("holding\n")) << host.output();
//   EXPECT_EQ(host.wait(), 0) << host.output();
//
// Threads: one.
class CommandRun {
  public:
    explicit CommandRun(const std::string& command, std::string tag = "") : tag_(std::move(tag)) {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::string shell = "/bin/sh", option = "-c", text = command;
        char* argv[] = {shell.data(), option.data(), text.data(), nullptr};
        if (::posix_spawn(&child_, argv[0], &actions, &attributes, argv, environ) != 0) child_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(pipe[1]);
        from_ = pipe[0];
    }
    // Kills a command that has not ended, and what it started.
    ~CommandRun() {
        if (child_ > 0 && !ended_) {
            ::kill(-child_, SIGKILL);
            ::waitpid(child_, &status_, 0);
        }
        if (from_ >= 0) ::close(from_);
    }
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;

    // Whether its output holds `text`: waits until it does, the command has ended, or it
    // stood still for a stall limit.
    bool waitForOutput(const std::string& text) {
        const auto found = [&] { return output_.find(text) != std::string::npos; };
        advance([&] { return found() || reap(); });
        return found();
    }
    // Its wait status once it has ended; -1 when it could not start, or stood still for a stall
    // limit (it is then killed, and the output says so).
    int wait() {
        if (child_ <= 0) return -1;
        if (!advance([&] { return reap(); })) {
            ::kill(-child_, SIGKILL);
            ::waitpid(child_, &status_, 0);
            ended_ = true;
            status_ = -1;
            output_ += "\n(stood still for " + std::to_string(korvane::test::kStallLimit.count()) +
                       " ms: killed)\n";
        }
        take();
        if (!line_.empty()) print(line_);
        line_.clear();
        return status_;
    }
    const std::string& output() const { return output_; }

  private:
    template <class Done>
    bool advance(Done done) {
        if (child_ <= 0) return false;
        return korvane::test::waitWhileAdvancing(done, [&] {
            return std::tuple(output_.size(), korvane::test::processTreeWork(child_));
        });
    }
    bool reap() {
        take();
        if (!ended_ && ::waitpid(child_, &status_, WNOHANG) != 0) ended_ = true;
        return ended_;
    }
    // What the command has printed so far.
    void take() {
        if (from_ < 0) return;
        pollfd in{from_, POLLIN, 0};
        char chunk[4096];
        while (::poll(&in, 1, 0) > 0) {
            const ssize_t got = ::read(from_, chunk, sizeof chunk);
            if (got <= 0) return;
            output_.append(chunk, static_cast<size_t>(got));
            for (ssize_t i = 0; i < got && !tag_.empty(); ++i) {
                if (chunk[i] != '\n') {
                    line_ += chunk[i];
                } else {
                    print(line_);
                    line_.clear();
                }
            }
        }
    }
    void print(const std::string& line) const {
        if (tag_.empty()) return;
        std::printf("[%s] %s\n", tag_.c_str(), line.c_str());
        std::fflush(stdout);
    }

    std::string tag_;
    pid_t child_ = -1;
    int from_ = -1;
    bool ended_ = false;
    int status_ = -1;
    std::string output_;
    std::string line_;
};

// Runs a shell command (as CommandRun does) and returns what it printed; its wait status goes
// to `status` (-1 when it stood still and was killed).
inline std::string run(const std::string& command, int* status = nullptr,
                       const std::string& tag = "") {
    CommandRun child(command, tag);
    const int code = child.wait();
    if (status) *status = code;
    return child.output();
}

inline std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

}  // namespace qv7::test
