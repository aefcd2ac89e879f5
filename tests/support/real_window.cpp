/*
 * Drives real windows for tests through external tools. Xvfb provides a virtual X display; the
 * program under test is spawned onto it with its output in a temporary file; xdotool and
 * ImageMagick find, point at, click, scroll, iconify and photograph its windows. Every tool goes
 * through spawn and run, which hold it to a deadline and kill it past that. Pictures are held as
 * straight RGBA and compared channel by channel, alpha left out. The helpers at the top build a
 * child's environment, parse xdotool's shell output and walk /proc for a process tree's processor
 * time.
 */
#include "tests/support/real_window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace korvane::test {

namespace {

using Clock = std::chrono::steady_clock;
// The sleep of every polling loop below: a 1 s wait for an iconified window checks about 50 times.
constexpr auto kPoll = std::chrono::milliseconds(20);

// The environment of this process with DISPLAY set to `display` (and no Wayland session, so
// SDL takes the X display).
std::vector<std::string> environmentFor(const std::string& display) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        // Wayland and SDL driver settings are dropped so the child cannot pick a driver other than
        // X; with an empty display no DISPLAY is set at all.
        if (text.rfind("DISPLAY=", 0) == 0 || text.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
        if (text.rfind("SDL_VIDEODRIVER=", 0) == 0) continue;
        entries.push_back(std::move(text));
    }
    if (!display.empty()) entries.push_back("DISPLAY=" + display);
    return entries;
}

// The pointers borrow the strings' storage, so `texts` must outlive every use of the result and
// must not be resized meanwhile.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts a child; `out` and `err` become its standard output and error (-1: this process's).
// Descriptors without close-on-exec stay open in the child.
pid_t spawn(std::vector<std::string> arguments, const std::string& display, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a tool that reads it sees end of file at once.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    auto environment = environmentFor(display);
    auto argv = pointers(arguments);
    auto envp = pointers(environment);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0]; with no attributes given, the child keeps this
    // process's signal mask and dispositions. Any spawn failure gives -1.
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// Waits for the child at most `timeout`, then kills it; its exit status or -1.
int reap(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    int status = 0;
    while (true) {
        // Polls every 5 ms instead of blocking so the deadline can be kept; past it the child is
        // killed and reaped and -1 returned.
        pid_t done = waitpid(pid, &status, WNOHANG);
        // Example: a child ended by SIGTERM gives 128 + 15 = 143.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // A pid that is not a waitable child of this process gives -1.
        if (done < 0) return -1;
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs a command to its end, its standard output into `output`. A command still running after
// `timeout` (a tool that waits for input it will never get, such as ImageMagick's `import`
// asking for a window to be clicked) is killed: no tool holds the test.
int run(const std::vector<std::string>& arguments, const std::string& display, std::string* output,
        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return -1;
    // Only the pipe's write end goes to the child, as its standard output; its standard error
    // stays this process's. The parent's copy is closed at once so end of file comes when the
    // child side closes it.
    pid_t pid = spawn(arguments, display, pipe[1], -1);
    ::close(pipe[1]);
    if (pid < 0) {
        ::close(pipe[0]);
        return -1;
    }
    const auto deadline = Clock::now() + timeout;
    std::string text;
    char buffer[65536];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd wait{pipe[0], POLLIN, 0};
        // Waits in slices of at most 100 ms so the deadline is checked while the child writes
        // nothing; a poll timeout or error just loops.
        if (::poll(&wait, 1, int(std::min<long long>(left.count(), 100))) <= 0) continue;
        ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        // End of file or a read error ends collection; the deadline ends it too, keeping what was
        // read so far.
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    ::close(pipe[0]);
    if (output) *output = std::move(text);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Whatever time is left goes to reaping; past the deadline reap gets zero and kills a child
    // that has not ended by its first check.
    return reap(pid, std::max(left, std::chrono::milliseconds(0)));
}

// The lines of `xdotool getwindowgeometry --shell`, one window after another.
std::vector<WindowPlace> parsePlaces(const std::string& text) {
    std::vector<WindowPlace> places;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        // A WINDOW line starts a new record and the X, Y, WIDTH and HEIGHT lines after it fill
        // that record; lines before any WINDOW, or with other keys, are skipped. Example:
        // WINDOW=42, X=10, WIDTH=640 gives a place with id 42, x 10 and width 640.
        if (key == "WINDOW") {
            places.push_back({value});
            continue;
        }
        if (places.empty()) continue;
        // atoi gives 0 for a value that is not a number.
        const int number = std::atoi(value.c_str());
        if (key == "X") places.back().x = number;
        if (key == "Y") places.back().y = number;
        if (key == "WIDTH") places.back().width = number;
        if (key == "HEIGHT") places.back().height = number;
    }
    return places;
}

// The mapped windows titled exactly `title`, oldest first; search and geometry in one call, so
// each window found is the one measured.
std::vector<WindowPlace> windowsTitled(const std::string& display, const std::string& title) {
    std::string text;
    // The title goes in anchored between ^ and $, so only an exact match is found, though
    // characters special to a regular expression keep their meaning; %@ measures every window the
    // search found. A failed or timed-out run yields no windows.
    if (run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$", "getwindowgeometry",
             "--shell", "%@"},
            display, &text) != 0)
        return {};
    auto places = parsePlaces(text);
    std::sort(places.begin(), places.end(),
              [](const auto& a, const auto& b) { return std::stoull(a.id) < std::stoull(b.id); });
    return places;
}

bool onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // Empty PATH entries are skipped; a tool counts only when the file is executable by this
        // process.
        if (!folder.empty() && ::access((folder + "/" + tool).c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::filesystem::path makeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "real-window-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the folder readable by its owner only; an
    // empty path means failure.
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The processor time, in seconds, that process `pid` and every process below it have used so
// far (their children that have ended and were waited for included): whether a process
// that waits for a child of its own still moves. 0 for a process that is gone.
double processTreeSeconds(pid_t pid) {
    unsigned long long ticks = 0;
    // Breadth-first walk from pid, adding each process's children from its task/<pid>/children
    // file; a process gone meanwhile reads as an empty line and is skipped.
    std::vector<std::string> tree{std::to_string(pid)};
    for (size_t at = 0; at < tree.size(); ++at) {
        const std::filesystem::path process = "/proc/" + tree[at];
        // "PID (COMMAND) STATE PPID ...": utime, stime, cutime and cstime are fields 14 to 17.
        const std::string line = readFile(process / "stat");
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::vector<std::string> fields;
        for (std::string field; fields.size() < 15 && rest >> field;) fields.push_back(field);
        // fields starts at field 3, so indices 11 to 14 are fields 14 to 17; a short line adds
        // only what it has.
        for (size_t field = 11; field < fields.size(); ++field)
            ticks += std::strtoull(fields[field].c_str(), nullptr, 10);
        std::istringstream children(readFile(process / "task" / tree[at] / "children"));
        for (std::string child; children >> child;) tree.push_back(child);
    }
    // Example: 250 ticks at 100 ticks per second give 2.5 s.
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

// Whether the child `pid` has ended (it is waited for then).
bool ended(pid_t pid) {
    int status = 0;
    // Reaps the child when it has ended, so a later waitpid on it fails; a running child or an
    // error gives false.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

// --- Pictures ----------------------------------------------------------------------------------

namespace {

// A PAM image of 8-bit RGB or RGBA ("P7", WIDTH, HEIGHT, DEPTH, MAXVAL 255, ENDHDR, then the
// pixels), as straight RGBA.
std::optional<Picture> readPortableArbitraryMap(const std::string& data) {
    const std::string end = "ENDHDR\n";
    const size_t headerEnd = data.find(end);
    // Needs P7 at the very start and an ENDHDR line; the header between is read as words, so other
    // keys such as TUPLTYPE and their values are passed over word by word.
    if (data.rfind("P7\n", 0) != 0 || headerEnd == std::string::npos) return std::nullopt;
    Picture picture;
    int depth = 0;
    int maxValue = 0;
    std::istringstream header(data.substr(3, headerEnd - 3));
    for (std::string key; header >> key;) {
        if (key == "WIDTH") header >> picture.width;
        if (key == "HEIGHT") header >> picture.height;
        if (key == "DEPTH") header >> depth;
        if (key == "MAXVAL") header >> maxValue;
    }
    const size_t pixels = size_t(std::max(picture.width, 0)) * size_t(std::max(picture.height, 0));
    const size_t start = headerEnd + end.size();
    // The bytes after the header must be exactly width × height × depth: a 2×2 RGB picture needs
    // 12, and one byte more or less rejects it.
    if (picture.empty() || maxValue != 255 || (depth != 3 && depth != 4) ||
        data.size() - start != pixels * size_t(depth))
        return std::nullopt;
    picture.rgba.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        const auto* from = reinterpret_cast<const uint8_t*>(data.data() + start + i * depth);
        uint8_t* to = picture.rgba.data() + i * 4;
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        // Three-channel pixels get full opacity, 255.
        to[3] = depth == 4 ? from[3] : 255;
    }
    return picture;
}

}  // namespace

std::optional<Picture> readPicture(const std::filesystem::path& path) {
    std::string size;
    // Only the first frame ([0]) of a file is read; identify's size fixes the byte count expected
    // from convert below.
    if (run({"identify", "-format", "%w %h", path.string() + "[0]"}, "", &size) != 0)
        return std::nullopt;
    Picture picture;
    std::istringstream(size) >> picture.width >> picture.height;
    if (picture.empty()) return std::nullopt;
    std::string pixels;
    if (run({"convert", path.string() + "[0]", "-alpha", "on", "-depth", "8", "rgba:-"}, "",
            &pixels) != 0)
        return std::nullopt;
    // convert must give exactly width × height × 4 bytes: a 640×480 picture needs 1,228,800.
    if (pixels.size() != size_t(picture.width) * size_t(picture.height) * 4) return std::nullopt;
    picture.rgba.assign(pixels.begin(), pixels.end());
    return picture;
}

bool writePicture(const Picture& picture, const std::filesystem::path& path) {
    // Writes the raw RGBA beside the target as <path>.rgba, has convert encode it in the format
    // the target's extension names, and removes the raw file after convert has run.
    auto raw = path;
    raw += ".rgba";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(picture.rgba.data()),
                  static_cast<std::streamsize>(picture.rgba.size()));
        if (!out) return false;
    }
    std::string geometry = std::to_string(picture.width) + "x" + std::to_string(picture.height);
    int status =
        run({"convert", "-size", geometry, "-depth", "8", "rgba:" + raw.string(), path.string()},
            "", nullptr);
    std::filesystem::remove(raw);
    return status == 0;
}

bool PictureDifference::within(double mean, double fraction) const {
    // All three must hold; pictures of different size never pass, whatever the limits.
    return sameSize && meanDifference < mean && differingFraction < fraction;
}

std::string PictureDifference::describe() const {
    if (!sameSize) return "the pictures differ in size";
    std::ostringstream text;
    text << "mean difference " << meanDifference << " levels, " << differingFraction * 100
         << " % of the pixels clearly off, at most " << maxDifference << " levels";
    return text.str();
}

double colourShare(const Picture& picture, int left, int top, int right, int bottom,
                   uint32_t colour, int tolerance) {
    // colour is 0xRRGGBB; a channel matches when it is less than tolerance away, so tolerance 0
    // matches nothing. The rectangle is half-open and clipped to the picture; an empty one gives
    // 0.
    const int wanted[3] = {int(colour >> 16 & 0xff), int(colour >> 8 & 0xff), int(colour & 0xff)};
    size_t near = 0;
    size_t all = 0;
    for (int y = std::max(0, top); y < std::min(bottom, picture.height); ++y) {
        for (int x = std::max(0, left); x < std::min(right, picture.width); ++x) {
            const uint8_t* p = picture.at(x, y);
            near += std::abs(p[0] - wanted[0]) < tolerance &&
                    std::abs(p[1] - wanted[1]) < tolerance &&
                    std::abs(p[2] - wanted[2]) < tolerance;
            ++all;
        }
    }
    return all ? double(near) / double(all) : 0;
}

PictureDifference comparePictures(const Picture& actual, const Picture& expected, int threshold) {
    PictureDifference result;
    // An empty actual picture or a size mismatch counts every pixel as differing and leaves
    // sameSize false.
    if (actual.empty() || actual.width != expected.width || actual.height != expected.height) {
        result.differingFraction = 1;
        return result;
    }
    result.sameSize = true;
    double total = 0;
    size_t differing = 0;
    size_t count = size_t(actual.width) * size_t(actual.height);
    for (size_t i = 0; i < count; ++i) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            int d = std::abs(int(actual.rgba[i * 4 + c]) - int(expected.rgba[i * 4 + c]));
            total += d;
            worst = std::max(worst, d);
        }
        // A pixel is clearly off when its worst channel exceeds threshold. Example: channel
        // differences 3, 10 and 0 add 13 to the total and, with threshold 8, count the pixel.
        if (worst > threshold) ++differing;
        result.maxDifference = std::max(result.maxDifference, worst);
    }
    // Mean over all colour channels: two pixels with a total of 30 give 30 / 6 = 5 levels.
    result.meanDifference = total / double(count * 3);
    result.differingFraction = double(differing) / double(count);
    return result;
}

Picture cropPicture(const Picture& picture, int left, int top, int width, int height) {
    Picture part;
    // The rectangle is clamped into the picture, and x1 and y1 never fall below x0 and y0, so a
    // part wholly outside is empty. Example: left -10 and width 50 on a picture 30 wide give x0 0
    // and x1 30, a part 30 wide.
    const int x0 = std::clamp(left, 0, picture.width);
    const int y0 = std::clamp(top, 0, picture.height);
    const int x1 = std::clamp(left + width, x0, picture.width);
    const int y1 = std::clamp(top + height, y0, picture.height);
    part.width = x1 - x0;
    part.height = y1 - y0;
    part.rgba.reserve(size_t(part.width) * size_t(part.height) * 4);
    for (int y = y0; y < y1; ++y)
        part.rgba.insert(part.rgba.end(), picture.at(x0, y), picture.at(x0, y) + part.width * 4);
    return part;
}

std::vector<std::string> missingWindowTools() {
    std::vector<std::string> missing;
    // import, convert and identify are ImageMagick's; each is looked for on PATH as an executable
    // file.
    for (const char* tool : {"Xvfb", "xdotool", "import", "convert", "identify"}) {
        if (!onPath(tool)) missing.push_back(tool);
    }
    return missing;
}

std::string windowToolsProblem() {
    const auto missing = missingWindowTools();
    // Empty means every tool is there; otherwise only the first missing one is named.
    if (missing.empty()) return "";
    return "missing " + missing.front() + ": install xvfb, xdotool and imagemagick (scripts/setup)";
}

std::vector<WindowPlace> visibleWindows(const VirtualDisplay& display, const std::string& title) {
    return display.ok() ? windowsTitled(display.name(), title) : std::vector<WindowPlace>{};
}

bool destroyWindows(const VirtualDisplay& display, const std::string& title) {
    const auto windows = visibleWindows(display, title);
    // False when no window matched; closing stops at the first window that fails to close.
    if (windows.empty()) return false;
    for (const auto& window : windows)
        if (run({"xdotool", "windowclose", window.id}, display.name(), nullptr) != 0) return false;
    return true;
}

// --- VirtualDisplay ----------------------------------------------------------------------------

VirtualDisplay::VirtualDisplay(int width, int height) {
    int pipe[2];
    // The read end is made close-on-exec so Xvfb does not inherit it; the write end must stay open
    // across exec for -displayfd, so plain pipe is used here.
    if (::pipe(pipe) != 0) {
        error_ = "cannot make a pipe";
        return;
    }
    ::fcntl(pipe[0], F_SETFD, FD_CLOEXEC);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Xvfb's own output goes to /dev/null; if that open fails, quiet is -1 and spawn leaves this
    // process's streams in place.
    int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Xvfb picks a free display number and writes it to the descriptor.
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0", screen,
                  "-nolisten", "tcp", "-noreset"},
                 "", quiet, quiet);
    ::close(pipe[1]);
    if (quiet >= 0) ::close(quiet);
    if (pid_ < 0) {
        ::close(pipe[0]);
        error_ = "cannot start Xvfb (install xvfb: scripts/setup)";
        return;
    }
    // It reports once it takes connections, however long a loaded machine makes its start (its
    // keymap compiled by a child of its own among it); it has failed once it has ended, or
    // once neither it nor a child of it has had the processor for a whole stall limit.
    std::string number;
    bool closed = false;
    const bool reported = waitWhileAdvancing(
        [&] {
            pollfd wait{pipe[0], POLLIN, 0};
            // Drains whatever is ready without blocking; a zero-length read or an error counts as
            // a closed descriptor, which also ends the wait.
            while (!closed && ::poll(&wait, 1, 0) > 0) {
                char buffer[32];
                const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
                if (n <= 0) closed = true;
                if (n > 0) number.append(buffer, size_t(n));
            }
            return number.find('\n') != std::string::npos || closed;
        },
        [&] { return processTreeSeconds(pid_); });
    ::close(pipe[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty()) {
        // The three failures are told apart: a stall, after which Xvfb may still run and the
        // destructor signals it; an exit, where ended has reaped it and pid_ is cleared; or a
        // closed descriptor with Xvfb still up.
        if (!reported) {
            error_ = "Xvfb stood still without reporting a display";
        } else if (ended(pid_)) {
            error_ = "Xvfb ended without reporting a display";
            pid_ = -1;
        } else {
            error_ = "Xvfb closed its display descriptor without reporting a display";
        }
        return;
    }
    // Example: Xvfb reporting 99 gives the display name :99.
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    // SIGTERM first; reap kills it if it has not ended within 5 s.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        reap(pid_, std::chrono::seconds(5));
    }
}

void VirtualDisplay::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap(pid_, std::chrono::seconds(5));
    // Cleared so the destructor does not signal a pid already reaped.
    pid_ = -1;
}

// --- WindowProgram -----------------------------------------------------------------------------

WindowProgram::WindowProgram(const VirtualDisplay& display,
                             const std::vector<std::string>& arguments)
    : display_(display.name()), folder_(makeTempFolder()) {
    // Returns without starting anything when the display has no name, no folder could be made or
    // no command was given.
    if (!display.ok() || folder_.empty() || arguments.empty()) return;
    int out =
        ::open((folder_ / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return;
    // Standard output and error share one descriptor, so output() shows both, interleaved in the
    // order written.
    pid_ = spawn(arguments, display_, out, out);
    ::close(out);
}

WindowProgram::~WindowProgram() {
    // A program not yet ended gets SIGTERM and 3 s before reap kills it; then the temporary folder
    // and its output file are removed.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGTERM);
        reap(pid_, std::chrono::seconds(3));
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

int WindowProgram::close(Seconds timeout) {
    if (pid_ <= 0 || ended_) return -1;
    // ended_ is set before reaping, so a later wait returns the status stored here instead of
    // waiting again.
    kill(pid_, SIGTERM);
    ended_ = true;
    return status_ = reap(pid_, timeout);
}

int WindowProgram::wait(Seconds timeout) {
    if (pid_ <= 0) return -1;
    if (ended_) return status_;
    // A program already reaped by running() or close returns its stored status at once.
    ended_ = true;
    return status_ = reap(pid_, timeout);
}

bool WindowProgram::running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    // Non-blocking: reaps a program that has ended and stores its status in the same 128 + signal
    // form as reap.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return !ended_;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    // Checks done every 20 ms until the limit, then once more, so work finishing right at the
    // limit still counts.
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(kPoll);
    }
    return done();
}

bool waitWhileAdvancing(const std::function<bool()>& done, const std::function<double()>& progress,
                        std::chrono::seconds stall) {
    // Gives up once progress has returned the same value for a whole stall, checking done before
    // each 20 ms sleep; every change of progress restarts the stall clock.
    double seen = progress();
    auto lastChange = Clock::now();
    while (Clock::now() - lastChange < stall) {
        if (done()) return true;
        std::this_thread::sleep_for(kPoll);
        if (const double now = progress(); now != seen) {
            seen = now;
            lastChange = Clock::now();
        }
    }
    return done();
}

std::string WindowProgram::output() const {
    // Reads the whole output file on each call; empty when no folder was made.
    return folder_.empty() ? std::string() : readFile(folder_ / "output.txt");
}

bool WindowProgram::waitForOutput(const std::string& text, Seconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (output().find(text) != std::string::npos) return true;
        // Once the program has ended the file is read one last time, so text written just before
        // the exit is still found.
        if (!running()) return output().find(text) != std::string::npos;
        std::this_thread::sleep_for(kPoll);
    }
    return false;
}

int WindowProgram::runTool(const std::vector<std::string>& arguments, std::string* output) {
    // Tools run on the program's display under run's default 30 s limit.
    return run(arguments, display_, output);
}

bool WindowProgram::findWindow(const std::string& title, Seconds timeout) {
    // The title is kept for later locate calls; the search stops early when the program ends.
    title_ = title;
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && running()) {
        if (locate()) return true;
        std::this_thread::sleep_for(kPoll);
    }
    return false;
}

std::optional<WindowPlace> WindowProgram::locate() {
    // Nothing is searched for before findWindow has set a title.
    if (title_.empty()) return std::nullopt;
    auto places = windowsTitled(display_, title_);
    if (places.empty()) return std::nullopt;
    // The newest: SDL may have replaced the program's first window.
    windowId_ = places.back().id;
    return places.back();
}

bool WindowProgram::moveMouse(int x, int y) {
    auto place = locate();
    if (!place) return false;
    // Screen pixels: the window's place now plus the point.
    const int screenX = place->x + x;
    const int screenY = place->y + y;
    // `mousemove --sync` waits for the pointer to leave where it is, and gives up only after
    // 15 s: a pointer already at the point (a click made again where the last one was) would
    // hold every such click that long.
    std::string where;
    // When the pointer's location cannot be read, the move is made anyway.
    if (runTool({"xdotool", "getmouselocation", "--shell"}, &where) == 0) {
        int atX = -1, atY = -1;
        std::istringstream lines(where);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("X=", 0) == 0) atX = std::atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) atY = std::atoi(line.c_str() + 2);
        }
        if (atX == screenX && atY == screenY) return true;
    }
    return runTool({"xdotool", "mousemove", "--sync", std::to_string(screenX),
                    std::to_string(screenY)}) == 0;
}

bool WindowProgram::click(int x, int y, int button) {
    // Fails without clicking when the window cannot be found or the pointer cannot be moved.
    return moveMouse(x, y) && runTool({"xdotool", "click", std::to_string(button)}) == 0;
}

size_t WindowProgram::clicksNotTaken() const {
    const std::string text = output();
    size_t found = 0;
    // The search resumes one character after each match, so overlapping occurrences of
    // kClickNotTaken count too.
    for (size_t at = 0; (at = text.find(kClickNotTaken, at)) != std::string::npos; ++at) ++found;
    return found;
}

bool WindowProgram::clickUntil(int x, int y, const std::function<bool()>& done, Seconds patience,
                               Seconds limit) {
    const auto deadline = Clock::now() + limit;
    int clicks = 0;
    int notTaken = 0;
    bool led = false;
    // Clicks until done holds, the limit passes or the program ends. After each click it waits up
    // to patience for done or a new not-taken line; a click the program reported as not taken is
    // counted, and one that brings neither within patience is simply made again.
    while (!led && Clock::now() < deadline && running()) {
        const size_t before = clicksNotTaken();
        if (!click(x, y)) {
            // No window this moment: SDL may be replacing it.
            std::this_thread::sleep_for(kPoll);
            continue;
        }
        ++clicks;
        const bool dropped = waitUntil(
            [&] {
                led = done();
                return led || clicksNotTaken() > before;
            },
            patience);
        if (dropped && !led) ++notTaken;
    }
    // Kept for a failing test's message, e.g. "a click at 10, 20 led on after 3 clicks, 2 not
    // taken".
    clickReport_ = "a click at " + std::to_string(x) + ", " + std::to_string(y) +
                   (led ? " led on after " : " did not lead on after ") + std::to_string(clicks) +
                   " clicks, " + std::to_string(notTaken) + " not taken";
    return led;
}

bool WindowProgram::scroll(int x, int y, int notches) {
    if (!moveMouse(x, y)) return false;
    // Positive notches press button 5 (wheel down) and negative ones button 4 (wheel up), repeated
    // as many times as the notches' absolute value.
    int button = notches >= 0 ? 5 : 4;
    return runTool({"xdotool", "click", "--repeat", std::to_string(std::abs(notches)),
                    std::to_string(button)}) == 0;
}

bool WindowProgram::doubleClick(int x, int y, std::chrono::milliseconds gap) {
    // Two presses of button 1 with gap milliseconds between them.
    return moveMouse(x, y) && runTool({"xdotool", "click", "--repeat", "2", "--delay",
                                       std::to_string(gap.count()), "1"}) == 0;
}

bool WindowProgram::minimize() {
    auto place = locate();
    if (!place) return false;
    // The id is kept because locate stops finding the window once it is unmapped, and restore
    // needs it.
    const std::string id = place->id;
    (void)runTool({"xdotool", "windowminimize", id});
    // A window manager unmaps the window it iconifies, at once.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    // Up to 1 s for a window manager to iconify it; the window gone from the visible search counts
    // as success.
    while (Clock::now() < deadline) {
        if (!locate()) return true;
        std::this_thread::sleep_for(kPoll);
    }
    windowId_ = id;
    // Nobody iconified it: unmapping is what iconifying does to the window.
    return runTool({"xdotool", "windowunmap", "--sync", id}) == 0;
}

bool WindowProgram::restore() {
    if (windowId_.empty()) return false;
    // Maps the last window located or minimized and waits for it to be mapped; activating it is
    // best effort and its result is ignored.
    if (runTool({"xdotool", "windowmap", "--sync", windowId_}) != 0) return false;
    (void)runTool({"xdotool", "windowactivate", windowId_});
    return true;
}

std::optional<Picture> WindowProgram::screenshot() {
    auto place = locate();
    // No window, or one of zero size, gives no picture.
    if (!place || place->width <= 0 || place->height <= 0) return std::nullopt;
    // Raw pixels with their size in a small header (PAM): one tool run a screenshot, nothing to
    // decode or ask again.
    auto path = folder_ / "screenshot.pam";
    // The screen cut to the window's place: `import -window <id>` on an id that has just gone
    // asks for a window to be clicked instead, and holds the pointer until one is.
    const std::string crop = std::to_string(place->width) + "x" + std::to_string(place->height) +
                             "+" + std::to_string(place->x) + "+" + std::to_string(place->y);
    if (runTool({"import", "-window", "root", "-crop", crop, "+repage", "-depth", "8",
                 "pam:" + path.string()}) != 0)
        return std::nullopt;
    // A file of unexpected layout gives no picture.
    return readPortableArbitraryMap(readFile(path));
}

std::optional<Picture> WindowProgram::settledScreenshot(int attempts) {
    std::optional<Picture> last;
    // Returns as soon as two shots in a row, 20 ms apart, have identical bytes; otherwise the last
    // shot after all attempts, which may be none. A failed shot restarts the comparison.
    for (int i = 0; i < attempts; ++i) {
        auto shot = screenshot();
        if (shot && last && shot->rgba == last->rgba) return shot;
        last = std::move(shot);
        std::this_thread::sleep_for(kPoll);
    }
    return last;
}

}  // namespace korvane::test
