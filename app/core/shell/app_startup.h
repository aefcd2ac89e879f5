#pragma once
// Starting the app: HeadlessApp runs the app delegate and the scene delegate without a window
// (tests, `korvane produce`); runWindowApp() runs the same start-up with the launch screen as
// the root of a desktop window and ends the app when the window closes.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/shell/app_delegate.h"
#include "platform/base/result.h"
#include "platform/system/headless_host.h"

namespace platform::ui {
class ViewController;
}

namespace korvane {

class HeadlessApp {
  public:
    // Launches: the launch sequence runs, the scene connects and becomes active.
    static HeadlessApp start();

    // Runs the main loop until the answers start-up asked for are in (or the time-out).
    void settle(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The scene goes to the background (app_close, the store is saved), then settles.
    void close();

    const std::shared_ptr<AppDelegate>& appDelegate() const { return appDelegate_; }
    platform::system::HeadlessHost& host() { return *host_; }

  private:
    HeadlessApp() = default;
    std::shared_ptr<AppDelegate> appDelegate_;
    std::unique_ptr<platform::system::HeadlessHost> host_;
};

struct WindowAppOptions {
    // Points to pixels; KORVANE_WINDOW_SCALE overrides it when set (1 suits small screens).
    // None: 2 where the window fits the display at 2, else 1.
    std::optional<double> scale;
};

// Opens the window (it needs a display), launches the app with the launch screen as the
// scene's root, runs until the window is closed or quitApp() is called (minimising the window
// takes the app to the background and restoring it brings it back), then ends the app: posts
// Application::willTerminateNotification (a production under way is cancelled there, its files
// removed, and left to wind down unwaited: platform::system::Application::
// leaveWorkToEndWithTheProcess), takes the app through resign-active, background and
// disconnect (app_close is sent, the store is saved), ends the drawing of every live scene view
// (platform::ui::SceneView::stopAllRendering) and flushes the log. SIGTERM closes the window.
// A display lost while the app runs, or its window destroyed by another program (`xdotool
// windowclose`; the window manager's close is a clean end), ends it the same way, with a message
// in the log at once and on standard error as the last thing it writes there, once the window
// and its screens have gone ("korvane: the window on the display :3 was destroyed by another
// program; the app ends."). Any other request the X server refuses is logged, and the app goes
// on. 0 after a clean end; 1 with a message on standard error when there is no display, or it or
// the window was lost. Main thread only.
int runWindowApp(WindowAppOptions options = {});

// How the program ends: its last step before it returns from main, and the one place that
// decides how the process goes. When work was left to end with the process
// (platform::system::Application::workLeftToEndWithTheProcess: a production the window app's
// end cancelled, a `korvane produce` stopped by a signal), what it made or staged is gone but
// its threads may still run: the process exits at once with `status`, waiting for nothing.
// Otherwise work still running on a queue (a warm-up detection on the global queue, an
// operation's last step, a movie's last bytes) is waited for, the main loop turning meanwhile, so
// that none of it meets the exit-time destructors of what it uses, and `status` is returned for
// main to return; work that has not ended within `limit` is named on standard error and in the log,
// and the process exits at once with `status`. Exiting at once flushes what the program wrote (the
// log, the standard streams) and runs no exit-time destructor, as those would run under the threads
// still at work. Main thread.
int endProcess(int status, std::chrono::milliseconds limit = std::chrono::seconds(30));

// A file dropped on the window (runWindowApp installs it as the window's drop handler): with
// the developer switch "debugEnableAvatarImporting" on, an avatar archive (ZIP) is imported
// as a new avatar (importAvatarArchive) and its id given; otherwise, or for any other file,
// nothing is imported and the reason given. The outcome is also written to the console and
// the log. Main loop (defined in app/composition, over the registry's avatar store).
platform::Result<std::string> handleDroppedFile(const std::filesystem::path& file);
// The same for a file dropped on the running window, whose screens start at `root`: a file
// that is not imported is also explained in a dialog over the topmost screen, with the reason.
platform::Result<std::string> handleFileDroppedOnWindow(const std::filesystem::path& file,
                                                        platform::ui::ViewController& root);

// The root screen of the running window app; none without one.
std::shared_ptr<platform::ui::ViewController> runningRootScreen();

// Ends the running window app as closing its window would; nothing without one (the
// developer menu's "Show onboarding"). Main loop only.
void quitApp();

}  // namespace korvane
