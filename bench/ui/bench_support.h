#pragma once
// What the UI benchmarks and the scene render bench share: a home folder of the run's own, the
// preset avatar and a preset dance out of the app's resources, where each stage of a frame spent
// its time (StageTimings, switched on by startStageTimings) and the CPU time of every thread of the
// process. Main thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace korvane {
class VirtualObject;
}

namespace korvane::bench {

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

// Prints, per thread name, the CPU milliseconds a frame cost between two samples (threads of
// the same name summed; those below 0.05 ms a frame left out), and the process's total.
void printThreadCpu(const std::map<int, ThreadCpu>& before, const std::map<int, ThreadCpu>& after,
                    double processCpuSeconds, uint64_t frames);
// Prints the stages that ran between two totals: per frame, wall and CPU milliseconds and how
// many times each ran.
void printStages(const std::map<std::string, StageTotals>& before,
                 const std::map<std::string, StageTotals>& after, uint64_t frames);

}  // namespace korvane::bench
