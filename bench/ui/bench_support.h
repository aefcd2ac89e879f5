#pragma once
// What the UI benchmarks and the scene render bench share: a home folder of the run's own, the
// preset avatar and a preset dance out of the app's resources, where each stage of a frame spent
// its time (StageTimings, switched on by startStageTimings) and the CPU time of every thread of the
// process. Main thread only.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace korvane {
class VirtualObject;
}

namespace platform::ui {
class HeadlessSurface;
class Window;
class WindowHost;
}  // namespace platform::ui

namespace korvane::bench {

// Sets the process up as the program's main does for the window app (Mesa's shader cache in
// the home's caches, this thread the main loop's, the heap as the app runs with it). Call it
// first thing in main, after BenchHome.
void setUpAsTheWindowApp();

// Where a screen is shown: a real window when there is a display (DISPLAY, e.g. under
// xvfb-run with a screen of 1280 x 1800 or more), else a headless one, which composes but
// presents nothing. At 2 pixels a point, as on a phone, or KORVANE_WINDOW_SCALE.
class Screen {
  public:
    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    const std::shared_ptr<platform::ui::Window>& window() const { return window_; }
    bool presents() const { return host_ != nullptr; }

    // Runs the window as the app does (input, display ticks, the main loop's work) until
    // `done` answers true, checked every few milliseconds, or the time-out passes.
    void runUntil(const std::function<bool()>& done, double timeout);

  private:
    std::unique_ptr<platform::ui::WindowHost> host_;
    std::unique_ptr<platform::ui::HeadlessSurface> headless_;
    std::shared_ptr<platform::ui::Window> window_;
};

// Prints "<program>: <message>" and ends the program with status 1.
[[noreturn]] void stop(const std::string& message);

// Switches stage timings on (into a file of the run) unless KORVANE_STAGE_TIMINGS names one
// already. Call it first thing in main, before anything reads the setting.
void startStageTimings();

// KORVANE_HOME pointed at a fresh temporary folder for the program's life (logs and extracted
// files go there), removed again at the end.
class BenchHome {
  public:
    BenchHome();
    ~BenchHome();
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

// The preset dance's model file, out of its password-protected archive into `folder`.
std::filesystem::path extractDance(const std::string& name, const std::filesystem::path& folder);
// The app's preset avatar, loaded (stops the program when it does not load).
std::shared_ptr<VirtualObject> loadPresetAvatar();

// Totals of the stage timings so far, by stage.
struct StageTotals {
    long count = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};
std::map<std::string, StageTotals> stageTotals();

// CPU seconds each thread of the process has used so far, by thread id, with its name (the
// main thread's is "main loop").
struct ThreadCpu {
    std::string name;
    double seconds = 0;
};
std::map<int, ThreadCpu> threadCpuTimes();
// The process's CPU seconds (all threads, those that ended included).
double processCpuSeconds();

// The one-minute load average of the machine, as /proc/loadavg gives it.
std::string loadAverage();
// The page faults the process has taken so far that needed no disk (each one a page the
// kernel handed out).
long minorPageFaults();

// Prints, per thread name, the CPU milliseconds a frame cost between two samples (threads of
// the same name summed; those below 0.05 ms a frame left out), and the process's total.
void printThreadCpu(const std::map<int, ThreadCpu>& before, const std::map<int, ThreadCpu>& after,
                    double processCpuSeconds, uint64_t frames, FILE* to = stdout);
// Prints the stages that ran between two totals: per frame, wall and CPU milliseconds and how
// many times each ran.
void printStages(const std::map<std::string, StageTotals>& before,
                 const std::map<std::string, StageTotals>& after, uint64_t frames);

}  // namespace korvane::bench
