#pragma once
// Real-window tests: a program's SDL window on a virtual X display of the test's own, driven
// with the mouse and photographed, so a test sees what a user would.
//
// - VirtualDisplay starts Xvfb on a display number it picks itself (-displayfd: no clash with
//   other tests or engineers), 24-bit, large enough for a 2× phone window; it ends with the
//   object. Its children see it through DISPLAY. Xvfb's start is waited for as long as Xvfb
//   or a child of it (the keymap compiler) uses processor time, so a loaded machine only
//   makes it slower; Xvfb that ends or stands still for the stall limit has failed.
// - WindowProgram starts a program on that display, collects its standard output and error,
//   finds its window by title (xdotool), clicks, moves the mouse and scrolls in window pixels
//   (xdotool, through the XTEST extension, so SDL sees ordinary input), and takes screenshots
//   of the window (ImageMagick `import`). It stops the program when it goes. Every action looks
//   the window up again by its title and works in screen pixels at its place now, so a window
//   that the program replaced (a new X window id) is still the one clicked and photographed.
// - Picture, readPicture and comparePictures compare a screenshot with a headless render
//   within a tolerance (fonts and blending may differ by a level or two).
//
// Tools: Xvfb (xvfb), xdotool, import and convert (imagemagick); scripts/setup installs them.
// missingWindowTools() names the ones missing and windowToolsProblem() says so. Waiting is
// bounded and polls every 20 ms; no test sleeps for seconds; a tool that does not finish in
// 30 s is killed. One display per test; any thread, one object at a time.
//
//   korvane::test::VirtualDisplay display;
//   ASSERT_TRUE(display.ok()) << display.error();
//   korvane::test::WindowProgram demo(display, {programPath, "--window"});
//   ASSERT_TRUE(demo.findWindow("Korvane kit demo")) << demo.output();
//   auto before = demo.settledScreenshot();
//   auto expected = korvane::test::readPicture(folder / "headless.png");
//   auto difference = korvane::test::comparePictures(*before, *expected);
//   EXPECT_TRUE(difference.within()) << difference.describe();
//   demo.click(200, 300);
//   EXPECT_TRUE(demo.waitForOutput("tapped Continue")) << demo.output();

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_environment.h"

namespace korvane::test {

// Straight (not premultiplied) RGBA, 8 bits a channel, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    bool empty() const { return width <= 0 || height <= 0; }
    const uint8_t* at(int x, int y) const {
        return rgba.data() +
               (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
};

// Any file ImageMagick reads (PNG above all); none when it cannot.
std::optional<Picture> readPicture(const std::filesystem::path& path);
bool writePicture(const Picture& picture, const std::filesystem::path& path);

struct PictureDifference {
    bool sameSize = false;
    double meanDifference = 0;     // mean absolute difference of R, G, B, in levels 0...255
    double differingFraction = 0;  // share of pixels with a channel off by more than `threshold`
    int maxDifference = 0;
    // Same size, mean under `mean` levels, and under `fraction` of the pixels clearly off.
    bool within(double mean = 2.0, double fraction = 0.01) const;
    std::string describe() const;
};
// Alpha is ignored: a window has none. Pictures of different sizes differ completely.
PictureDifference comparePictures(const Picture& actual, const Picture& expected,
                                  int threshold = 32);
// The share (0...1) of the pixels in the rectangle [left, right) x [top, bottom), cut to the
// picture, whose R, G and B each lie within `tolerance` levels of `colour` (0xRRGGBB).
double colourShare(const Picture& picture, int left, int top, int right, int bottom,
                   uint32_t colour, int tolerance);
// The part of `picture` in the rectangle (pixels), cut to the picture.
Picture cropPicture(const Picture& picture, int left, int top, int width, int height);

// Polls `done` every 20 ms until it holds or `limit` has passed; whether it held. A bound for
// a loaded machine, not a pause: a quick run never waits for it.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::seconds limit = std::chrono::seconds(120));
// Polls `done` every 20 ms for as long as the work advances: gives up (false) only when
// `progress` (the program's output so far, a count of pictures: any measure that grows as the
// work goes) has stayed the same for `stall`. For work whose length load stretches.
bool waitWhileAdvancing(const std::function<bool()>& done, const std::function<double()>& progress,
                        std::chrono::seconds stall = std::chrono::seconds(60));

// The tools of this file that are not on PATH.
std::vector<std::string> missingWindowTools();
// "" when every tool is there, else what a window test says when one is missing:
//   ASSERT_EQ(korvane::test::windowToolsProblem(), "");
std::string windowToolsProblem();

class VirtualDisplay {
  public:
    explicit VirtualDisplay(int width = 1280, int height = 1800);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    // ":<n>", for DISPLAY.
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }
    // Kills the X server at once (SIGKILL), as a display that goes away under its programs:
    // their connections break. Returns once it has ended.
    void kill();

  private:
    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
};

// A virtual display for the windows this process opens itself: until it ends, DISPLAY names
// it and no Wayland display or forced SDL driver is taken from the environment, so SDL opens
// its X11 window there.
class DisplayForThisProcess {
  public:
    explicit DisplayForThisProcess(int width = 1280, int height = 1800)
        : display_(width, height), name_("DISPLAY", display_.name()) {}

    bool ok() const { return display_.ok(); }
    const std::string& error() const { return display_.error(); }
    const VirtualDisplay& display() const { return display_; }

  private:
    VirtualDisplay display_;
    ScopedEnvironment name_;
    ScopedEnvironment wayland_{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnvironment driver_{"SDL_VIDEODRIVER", std::nullopt};
};

// A top-level window and where it is on the screen, in pixels.
struct WindowPlace {
    std::string id;  // X window id, decimal, as xdotool prints it
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The windows on `display` titled exactly `title` that are mapped now, oldest first (X hands a
// program increasing ids).
std::vector<WindowPlace> visibleWindows(const VirtualDisplay& display, const std::string& title);
// Destroys the windows on `display` titled exactly `title` that are mapped now, from an X client
// of its own (xdotool windowclose: XDestroyWindow), as another program may destroy a program's
// window; true when there was one and each went.
bool destroyWindows(const VirtualDisplay& display, const std::string& title);

class WindowProgram {
  public:
    using Seconds = std::chrono::seconds;

    // Starts `arguments[0]` (a path, or a name found on PATH) on the display.
    WindowProgram(const VirtualDisplay& display, const std::vector<std::string>& arguments);
    ~WindowProgram();  // stops the program (SIGTERM, then SIGKILL)
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    bool started() const { return pid_ > 0; }
    bool running();
    // Closes the program as closing its window does (SIGTERM) and waits for its end, at most
    // `timeout`: its exit status, 128 + the signal that ended it, or -1 (then killed).
    int close(Seconds timeout = Seconds(60));
    // Waits for the program to end by itself, at most `timeout`: as close(), without asking
    // it to; -1 when it had to be killed.
    int wait(Seconds timeout = Seconds(60));
    // Standard output and standard error so far, in one text.
    std::string output() const;
    bool waitForOutput(const std::string& text, Seconds timeout = Seconds(30));

    // Waits for a visible window with this title; true once found. Later actions look for a
    // window of this title again each time (the newest, when there are several).
    bool findWindow(const std::string& title, Seconds timeout = Seconds(30));
    // The id of the window the last action found.
    const std::string& windowId() const { return windowId_; }

    // Pixel coordinates inside the window.
    bool moveMouse(int x, int y);
    bool click(int x, int y, int button = 1);
    // Wheel notches at (x, y): positive scrolls down, negative up.
    bool scroll(int x, int y, int notches);
    // Clicks at (x, y) until `done` holds, at most `limit`; whether it came to hold. The window
    // host drops a click while a screen comes or goes and says so (kClickNotTaken): such a
    // click is made again as soon as the program has said it. A click taken that has not led
    // to `done` within `patience` (the screen had nothing there yet) is made again then.
    // clickReport() says how many clicks it made and how many were not taken.
    bool clickUntil(int x, int y, const std::function<bool()>& done, Seconds patience = Seconds(2),
                    Seconds limit = Seconds(120));
    const std::string& clickReport() const { return clickReport_; }
    // How often the program has said it dropped a click, so far.
    size_t clicksNotTaken() const;
    // Two clicks at (x, y), `gap` apart (xdotool's --delay).
    bool doubleClick(int x, int y, std::chrono::milliseconds gap);
    // Minimises the window (xdotool windowminimize). A display without a window manager has
    // nobody to iconify it: the window is then unmapped, as an iconified window is.
    bool minimize();
    // Shows the window minimize() took away again (windowmap, then windowactivate).
    bool restore();

    std::optional<Picture> screenshot();
    // Screenshots until two in a row are the same (the program has finished drawing), at most
    // `attempts` of them; the last one.
    std::optional<Picture> settledScreenshot(int attempts = 50);

  private:
    // Runs a tool on the display and waits for it; its exit status, its standard output.
    int runTool(const std::vector<std::string>& arguments, std::string* output = nullptr);
    // The program's window with the title given to findWindow, where it is now.
    std::optional<WindowPlace> locate();

    std::string display_;
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;  // once ended_: as close() returns it
    std::string title_;
    std::string windowId_;
    std::string clickReport_;
};

// What the window host writes when it drops a click because a screen transition runs.
inline constexpr const char* kClickNotTaken =
    "window: a click during a screen transition was not taken";

}  // namespace korvane::test
