#pragma once
// StageTimings: where a long job's time goes, for the benchmarks. Code on the job's path
// opens a StageTimings::Scope around each stage of work ("render", "encode", ...); the scope
// adds its wall time and the CPU time of its own thread to the stage's totals. The totals
// are process-wide and the threads that add to them are many, so adds are locked.
//
// Off unless the environment names a report file (KORVANE_STAGE_TIMINGS=<file>); then
// writeReport() writes one line a stage:
//   stage <name> <count> <wall seconds> <thread CPU seconds>
// after a line "entered <seconds>" with the monotonic clock when the program's main began
// (the benchmark subtracts its own spawn time from it: the time to load the libraries).
// While off, a scope costs one relaxed load.
//
//   { platform::StageTimings::Scope timing("encode"); encode(frame); }

#include <string>
#include <string_view>

namespace platform {

class StageTimings {
  public:
    // True when a report file is named. Read once.
    static bool enabled();
    // Notes the moment the program's main began; call it first thing in main.
    static void markEntered();
    // Adds one piece of work to a stage (names are string literals or live as long).
    static void add(std::string_view stage, double wallSeconds, double cpuSeconds);
    // Writes the report file; nothing when off. The totals stay.
    static void writeReport();

    // The monotonic clock and this thread's CPU clock, in seconds.
    static double monotonicSeconds();
    static double threadCpuSeconds();

    class Scope {
      public:
        explicit Scope(std::string_view stage);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        std::string_view stage_;
        bool on_;
        double wall_ = 0;
        double cpu_ = 0;
    };
};

}  // namespace platform
