// ctest-label: ui
// A demo collection in a real window on a virtual X display of its own: the mouse wheel and
// a left-button drag, sent through the X server, scroll it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/image.h"
#include "platform/ui/collection/collection_view.h"
#include "platform/ui/collection/diffable_data_source.h"
#include "platform/ui/collection/list_layout.h"
#include "platform/ui/host/window_host.h"
#include "tests/support/real_window.h"

extern char** environ;

using namespace platform;
using namespace platform::ui;

namespace {

bool programOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        if (std::filesystem::exists(std::filesystem::path(p.substr(start, end - start)) / program))
            return true;
        start = end + 1;
    }
    return false;
}

// Runs a program with arguments (no shell) and waits; answers its exit code.
int runProgram(std::vector<std::string> args, std::string* output = nullptr) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while (spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
    close(pipeFds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program (no shell) while the window host keeps handling input and drawing, as the
// main loop would; answers its exit code.
int runWhilePumping(std::vector<std::string> args, WindowHost& host) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        host.pumpOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An X server of its own on the first free display (Xvfb picks it), for one test.
class OwnVirtualDisplay {
  public:
    OwnVirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args{"Xvfb", "-displayfd",   fd,          "-screen",
                                      "0",    "1024x1024x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c;
        while (pid_ && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~OwnVirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    const std::optional<std::string>& display() const { return display_; }

  private:
    pid_t pid_ = 0;
    std::optional<std::string> display_;
};

class WindowColorCell : public CollectionViewCell {};

Color windowRowColor(int item) {
    return Color::fromRGBA8(static_cast<uint8_t>(40 + (item * 53) % 200),
                            static_cast<uint8_t>(40 + (item * 97) % 200),
                            static_cast<uint8_t>(40 + (item * 31) % 200));
}

Color windowPixel(const platform::image::Image& image, int x, int y) {
    const auto& p = image.pixels();
    size_t i = (static_cast<size_t>(y) * image.width() + x) * 4;
    return Color::fromRGBA8(p[i], p[i + 1], p[i + 2], p[i + 3]);
}

// A demo list of 40 coloured rows, 100 points each, filling a real window on a display of its
// own; DISPLAY names that display while it lives.
class DemoListWindow {
  public:
    DemoListWindow() {
        if (!x_.display()) return;
        const char* previous = std::getenv("DISPLAY");
        if (previous) saved_ = previous;
        setenv("DISPLAY", x_.display()->c_str(), 1);
        auto opened = WindowHost::open({.title = "Korvane wheel test",
                                        .size = {390, 844},
                                        .scale = 1,
                                        .safeAreaInsets = {},
                                        .resizable = false});
        if (!opened) {
            problem_ = opened.error().message;
            return;
        }
        host_ = std::move(*opened);
        Window& window = host_->window();
        list = std::make_shared<CollectionView>(
            window.bounds(), std::make_shared<ListLayout>(
                                 ListConfiguration{.rowHeight = 100, .sectionHeaderHeight = 0}));
        list->registerCell("WindowColorCell", [] { return std::make_shared<WindowColorCell>(); });
        source_ = DiffableDataSource<int, int>::make(
            list, [](CollectionView& view, const IndexPath& path, const int& item) {
                auto cell = view.dequeueReusableCell("WindowColorCell", path);
                cell->contentView().setBackgroundColor(windowRowColor(item));
                return cell;
            });
        DiffableDataSource<int, int>::Snapshot snapshot;
        snapshot.appendSections({0});
        std::vector<int> items(40);
        for (int i = 0; i < 40; ++i) items[i] = i;
        snapshot.appendItems(items);
        source_->apply(snapshot, false);
        window.addSubview(list);
        for (int i = 0; i < 5; ++i) host_->pumpOnce();
        std::string found;
        if (runProgram({"xdotool", "search", "--sync", "--name", "Korvane wheel test"}, &found) !=
            0) {
            problem_ = "xdotool did not find the window";
            return;
        }
        windowId = found.substr(0, found.find('\n'));
    }
    ~DemoListWindow() {
        source_.reset();
        list.reset();
        host_.reset();
        if (saved_)
            setenv("DISPLAY", saved_->c_str(), 1);
        else if (x_.display())
            unsetenv("DISPLAY");
    }

    // "" once the window shows the list.
    std::string problem() const {
        if (!x_.display()) return "Xvfb did not start";
        return problem_;
    }
    WindowHost& host() { return *host_; }

    // Handles input and draws until `done`, as long as the list moves or input is under way:
    // gives up when nothing changed for 10 s.
    bool pumpUntil(const std::function<bool()>& done) {
        return korvane::test::waitWhileAdvancing(
            [&] {
                host_->pumpOnce();
                return done();
            },
            [&] { return list->contentOffset().y + (list->isDragging() ? 0.5 : 0); },
            std::chrono::seconds(10));
    }
    // Runs `xdotool <arguments>` on the window while the host keeps handling input and
    // drawing, as the main loop would.
    int xdotoolWhilePumping(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runWhilePumping(command, *host_);
    }

    std::shared_ptr<CollectionView> list;
    std::string windowId;

  private:
    OwnVirtualDisplay x_;
    std::optional<std::string> saved_;
    std::string problem_;
    std::unique_ptr<WindowHost> host_;
    std::shared_ptr<DiffableDataSource<int, int>> source_;
};

void keepPicture(const platform::image::Image& image, const std::string& name) {
    auto png = image.encodePNG();
    if (!png) return;
    const auto path = std::filesystem::temp_directory_path() /
                      ("korvane-wheel-" + std::to_string(getpid()) + "-" + name + ".png");
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(png->data(), 1, png->size(), f);
        std::fclose(f);
    }
}

}  // namespace

TEST(ScrollingInARealWindow, TheWheelAndALeftButtonDragScrollADemoCollection) {
    if (!programOnPath("Xvfb") || !programOnPath("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    DemoListWindow demo;
    ASSERT_EQ(demo.problem(), "");
    auto& list = demo.list;
    auto before = demo.host().readBack();
    ASSERT_EQ(before.width(), 390);
    EXPECT_EQ(windowPixel(before, 195, 50), windowRowColor(0));

    // Three notches down over the list: 40 points each.
    ASSERT_EQ(demo.xdotoolWhilePumping({"mousemove", "--window", demo.windowId, "195", "400",
                                        "click", "--repeat", "3", "--delay", "30", "5"}),
              0);
    EXPECT_TRUE(demo.pumpUntil([&] { return list->contentOffset().y >= 120; }));
    for (int i = 0; i < 3; ++i) demo.host().pumpOnce();
    EXPECT_EQ(list->contentOffset(), (Point{0, 120}));
    auto after = demo.host().readBack();
    // The content moved up by 120 points: what was at y + 120 is now at y.
    for (int y : {10, 50, 300, 700}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(windowPixel(after, 195, y), windowPixel(before, 195, y + 120));
    }
    EXPECT_NE(windowPixel(after, 195, 50), windowPixel(before, 195, 50));

    // A left-button drag of 200 points upwards, held still before the release: the content
    // follows the pointer and stays.
    ASSERT_EQ(
        demo.xdotoolWhilePumping(
            {"mousemove", "--window", demo.windowId, "195",      "600",         "mousedown", "1",
             "sleep",     "0.05",     "mousemove",   "--window", demo.windowId, "195",       "500",
             "sleep",     "0.05",     "mousemove",   "--window", demo.windowId, "195",       "400",
             "sleep",     "0.3",      "mouseup",     "1"}),
        0);
    EXPECT_TRUE(demo.pumpUntil([&] { return !list->isDragging(); }));
    EXPECT_EQ(list->contentOffset(), (Point{0, 320}));
    EXPECT_FALSE(list->isDecelerating());
    keepPicture(before, "before");
    keepPicture(after, "after");
}

// A drag held still before its release while the main loop is busy: the last move and the
// release reach the window together, long after that move was made, and the content still
// stays where the pointer left it. The window host times the input by the X server's stamps,
// not by when it got to them.
TEST(ScrollingInARealWindow, ADragHeldStillStaysWhenTheMainLoopHandlesItLate) {
    if (!programOnPath("Xvfb") || !programOnPath("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    DemoListWindow demo;
    ASSERT_EQ(demo.problem(), "");
    auto& list = demo.list;

    // The press and a first move of 100 points, handled as they come.
    ASSERT_EQ(demo.xdotoolWhilePumping({"mousemove", "--window", demo.windowId, "195", "600",
                                        "mousedown", "1", "sleep", "0.05", "mousemove", "--window",
                                        demo.windowId, "195", "500"}),
              0);
    ASSERT_TRUE(demo.pumpUntil([&] { return list->contentOffset().y >= 100; }));
    EXPECT_TRUE(list->isDragging());
    // The main loop does not turn while the pointer moves 100 points more, rests and lets go.
    ASSERT_EQ(runProgram({"xdotool", "mousemove", "--window", demo.windowId, "195", "400", "sleep",
                          "0.3", "mouseup", "1"}),
              0);
    EXPECT_TRUE(demo.pumpUntil([&] { return !list->isDragging(); }));
    for (int i = 0; i < 3; ++i) demo.host().pumpOnce();
    EXPECT_EQ(list->contentOffset(), (Point{0, 200}));
    EXPECT_FALSE(list->isDecelerating());
}
