// ctest-label: shell
// The window app's end while a production it started ahead is under way, on a virtual X display
// of the test's own. The production's threads are lowered, and a busy machine may not run them
// again for a long while: the program (window-end-during-production) holds the recording's
// thread for good after its first frame, as such a machine would, and the app then ends,
// whichever way (quitApp, SIGTERM, its display lost, its window destroyed by another X client as
// `xdotool windowclose` does). The end must not depend on that thread: the production is
// cancelled as a stop would cancel it and nothing of it is left in the records (no movie,
// nothing staged) by the time runWindowApp returns, nothing is saved, and the process ends with
// the app's status although the held thread never runs again. A lost display or window must not
// end the process inside the Xlib call that met the loss (for the window, a drawing into it:
// BadDrawable on X_ShmPutImage); the app ends with status 1, and its message is the last line
// it writes on standard error, after what its end writes there.
//
// Every wait gives up only when the program stops advancing (its CPU time and its output).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/dance/record_settings.h"
#include "platform/media/photo_library.h"
#include "platform/storage/staged_file.h"
#include "tests/support/programs.h"
#include "tests/support/progress_wait.h"
#include "tests/support/real_window.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace korvane;

namespace {

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// window-end-during-production on `display`, its standard output and error in files of
// `folder`, its home; killed when this goes, if it has not ended.
class HeldProductionProgram {
  public:
    HeldProductionProgram(const std::string& way, const test::VirtualDisplay& display,
                          const fs::path& folder)
        : home_(folder), output_(folder / "output.txt"), messages_(folder / "messages.txt") {
        std::vector<std::string> arguments = {
            std::string(KORVANE_TEST_PROGRAMS_DIR) + "/window-end-during-production", way};
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "SDL_VIDEODRIVER" ||
                name == "SDL_AUDIODRIVER" || name == "KORVANE_WINDOW_SCALE")
                continue;
            environment.push_back(text);
        }
        environment.push_back("DISPLAY=" + display.name());
        environment.push_back("SDL_AUDIODRIVER=dummy");
        environment.push_back("KORVANE_WINDOW_SCALE=1");
        std::vector<char*> argv, envp;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);

        const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(messages_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
        if (out >= 0 && err >= 0 &&
            ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
    }
    ~HeldProductionProgram() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HeldProductionProgram(const HeldProductionProgram&) = delete;
    HeldProductionProgram& operator=(const HeldProductionProgram&) = delete;

    bool started() const { return pid_ > 0; }
    std::string output() const { return readText(output_); }
    std::string messages() const { return readText(messages_); }

    // Its exit status (128 + the signal that ended it) once it has ended; none before.
    std::optional<int> ended() {
        if (status_ || pid_ <= 0) return status_;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    // Waits while it advances until `done`; false when it stood still too long first. It
    // advances while it writes (its output and the files of its home) and while its process
    // tree uses more of the processor than a program that only waits for its timers: at nice 10
    // beside busy work it may get a hundredth of a core, and a tick now and then is no step.
    template <class Done>
    bool waitFor(Done&& done) {
        test::ProcessTreeSteps steps(pid_);
        return test::waitWhileAdvancing(
            std::forward<Done>(done), [&] { return std::tuple(steps(), test::bytesBelow(home_)); },
            test::kSlowProcessWindow);
    }

  private:
    fs::path home_;
    fs::path output_;
    fs::path messages_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The movies and staged files in the records folder.
std::vector<std::string> recordsLeft() {
    std::vector<std::string> names;
    const auto records = RecordSettings::scene().outputURL().valueOr({}).parent_path();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(records, error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".mp4") ||
            name.find(platform::storage::StagedFile::kNameMarker) != std::string::npos)
            names.push_back(name);
    }
    return names;
}

std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const auto start = trimmed.rfind('\n');
    return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

}  // namespace

// Four whole window sessions, each with a production under way: the time of the other
// window sessions.
// ctest-timeout: 600
TEST(WindowAppEnd, AProductionWhoseThreadsNeverRunAgainIsStoppedAndLeftBehindWhicheverWayItEnds) {
    ASSERT_EQ(test::windowToolsProblem(), "");
    const struct {
        const char* way;
        int status;
        const char* message;  // the last line on standard error, for status 1
    } cases[] = {
        {"quit", 0, ""},
        {"terminate", 0, ""},
        {"display", 1, "korvane: the connection to the display :[0-9]+ was lost; the app ends\\."},
        {"destroyed", 1,
         "korvane: the window on the display :[0-9]+ was destroyed by another program; the app "
         "ends\\."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        test::TempHome home;
        test::VirtualDisplay display(600, 1000);
        ASSERT_TRUE(display.ok()) << display.error();
        HeldProductionProgram program(c.way, display, home.root());
        ASSERT_TRUE(program.started());
        // The production has drawn its first frame, staged in the records, and its recording's
        // thread is held.
        ASSERT_TRUE(program.waitFor([&] {
            return program.output().find("held\n") != std::string::npos || program.ended();
        })) << program.output()
            << program.messages();
        ASSERT_FALSE(program.ended()) << program.output() << program.messages();
        if (std::string(c.way) == "display") display.kill();
        if (std::string(c.way) == "destroyed") {
            ASSERT_TRUE(test::destroyWindows(display, "Korvane")) << program.messages();
        }

        ASSERT_TRUE(program.waitFor([&] { return program.ended().has_value(); }))
            << program.output() << program.messages();
        const std::string output = program.output();
        const std::string messages = program.messages();
        EXPECT_EQ(*program.ended(), c.status) << output << messages;
        // Cancelled, and nothing of it left when the app's end was over, with its thread held.
        EXPECT_NE(output.find("production cancelled: yes\n"), std::string::npos) << output;
        EXPECT_NE(output.find("files left: 0\n"), std::string::npos) << output;
        const auto left = recordsLeft();
        EXPECT_TRUE(left.empty()) << left.front();
        EXPECT_TRUE(platform::media::PhotoLibrary::standard().videos().empty());
        // What the end wrote comes before the message, which comes last.
        EXPECT_NE(messages.find("the app's end wrote this\n"), std::string::npos) << messages;
        if (c.status != 0) {
            EXPECT_TRUE(std::regex_match(lastLine(messages), std::regex(c.message))) << messages;
        }
    }
}
