/*
 * Keeps process-wide stage totals behind one mutex, switched on by a non-empty
 * KORVANE_STAGE_TIMINGS value. A Scope reads the monotonic and thread CPU clocks when it is built
 * and passes the differences to add when it is destroyed. markEntered stores one start time.
 * writeReport prints the entered time, then one line per stage in name order, because the map is
 * sorted.
 */
#include "platform/base/stage_timings.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {

namespace {

struct Totals {
    long count = 0;
    double wall = 0;
    double cpu = 0;
};

struct State {
    std::mutex mutex;
    // std::less<> lets find take the string_view directly; a std::string is made only when a stage
    // is first seen.
    std::map<std::string, Totals, std::less<>> stages;
    double entered = 0;
};

State& state() {
    static State* instance = new State;  // outlives every thread that adds to it
    return *instance;
}

const char* reportPath() {
    static const char* path = [] {
        const char* value = std::getenv("KORVANE_STAGE_TIMINGS");
        // Read once on first use, so later changes to the environment are ignored.
        return value && *value ? value : nullptr;
    }();
    return path;
}

double seconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

bool StageTimings::enabled() {
    return reportPath() != nullptr;
}

double StageTimings::monotonicSeconds() {
    return seconds(CLOCK_MONOTONIC);
}

double StageTimings::threadCpuSeconds() {
    return seconds(CLOCK_THREAD_CPUTIME_ID);
}

void StageTimings::markEntered() {
    if (!enabled()) return;
    std::lock_guard lock(state().mutex);
    state().entered = monotonicSeconds();
}

void StageTimings::add(std::string_view stage, double wallSeconds, double cpuSeconds) {
    if (!enabled()) return;
    std::lock_guard lock(state().mutex);
    auto found = state().stages.find(stage);
    if (found == state().stages.end())
        found = state().stages.emplace(std::string(stage), Totals{}).first;
    found->second.count += 1;
    found->second.wall += wallSeconds;
    found->second.cpu += cpuSeconds;
}

void StageTimings::writeReport() {
    const char* path = reportPath();
    if (!path) return;
    std::lock_guard lock(state().mutex);
    FILE* file = std::fopen(path, "w");
    // "w" truncates the file, so each call rewrites the whole report with the totals so far; a
    // file that cannot be opened gives no report.
    if (!file) return;
    std::fprintf(file, "entered %.6f\n", state().entered);
    for (const auto& [name, totals] : state().stages) {
        std::fprintf(file, "stage %s %ld %.6f %.6f\n", name.c_str(), totals.count, totals.wall,
                     totals.cpu);
    }
    std::fclose(file);
}

StageTimings::Scope::Scope(std::string_view stage) : stage_(stage), on_(enabled()) {
    if (!on_) return;
    wall_ = monotonicSeconds();
    cpu_ = threadCpuSeconds();
}

StageTimings::Scope::~Scope() {
    if (!on_) return;
    // The CPU difference is meaningful only when the Scope is destroyed on the thread that built
    // it.
    add(stage_, monotonicSeconds() - wall_, threadCpuSeconds() - cpu_);
}

}  // namespace platform
