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

// Runs a shell command and returns what it printed; its wait status goes to `status`. With a
// `tag`, each line it prints is printed at once too, after "[tag] ", so that a test that never
// ends shows where its command stood. It waits for as long as the command and what it started
// work (compute or print); once they have stood still for a stall limit, they are killed, and
// the output ends with a line saying so (status -1).
inline std::string run(const std::string& command, int* status = nullptr,
                       const std::string& tag = "") {
    std::string output;
    if (status) *status = -1;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return output;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that what it started goes with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string shell = "/bin/sh", option = "-c", text = command;
    char* argv[] = {shell.data(), option.data(), text.data(), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        return output;
    }
    std::string line;
    const auto take = [&](int waitMs) {
        pollfd in{pipe[0], POLLIN, 0};
        char chunk[4096];
        while (::poll(&in, 1, waitMs) > 0) {
            const ssize_t got = ::read(pipe[0], chunk, sizeof chunk);
            if (got <= 0) return;
            output.append(chunk, static_cast<size_t>(got));
            if (tag.empty()) continue;
            for (ssize_t i = 0; i < got; ++i) {
                if (chunk[i] != '\n') {
                    line += chunk[i];
                    continue;
                }
                std::printf("[%s] %s\n", tag.c_str(), line.c_str());
                std::fflush(stdout);
                line.clear();
            }
        }
    };
    int code = -1;
    const auto ended = [&] {
        take(0);
        return ::waitpid(child, &code, WNOHANG) != 0;
    };
    const bool finished = korvane::test::waitWhileAdvancing(
        ended, [&] { return std::tuple(output.size(), korvane::test::processTreeWork(child)); });
    if (!finished) {
        ::kill(-child, SIGKILL);
        ::waitpid(child, &code, 0);
        output += "\n(stood still for " + std::to_string(korvane::test::kStallLimit.count()) +
                  " ms: killed)\n";
        code = -1;
    }
    take(0);
    if (!line.empty()) std::printf("[%s] %s\n", tag.c_str(), line.c_str());
    ::close(pipe[0]);
    if (status) *status = code;
    return output;
}

inline std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

}  // namespace qv7::test
