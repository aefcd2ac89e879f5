/*
 * Gives the benchmarks a throwaway home folder named by the process id, with KORVANE_HOME and
 * AppFolders pointed at it. It extracts and loads the preset avatar and dance from the app's
 * resources, and reads per-thread and whole-process CPU time from /proc and getrusage. Screen
 * chooses between a real window host and a headless surface and drives the main loop until a
 * predicate holds. Stage timings go to a file set through the environment by startStageTimings,
 * which stageTotals later makes StageTimings write and then parses. The print functions subtract
 * an earlier sample from a later one and scale the result to milliseconds a frame.
 */
#include "bench_support.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/core/settings.h"
#include "app/dance/virtual_object.h"
#include "platform/archive/zip_extractor.h"
#include "platform/base/stage_timings.h"
#include "platform/dispatch/main_loop.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/storage/app_folders.h"
#include "platform/ui/animation/clock.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/host/window_host.h"
#include "platform/ui/view/window.h"

namespace fs = std::filesystem;

namespace korvane::bench {

namespace {

fs::path runFolder() {
    // The process id keeps runs that happen at the same time from sharing or removing each other's
    // folder.
    return fs::temp_directory_path() / ("korvane-bench-" + std::to_string(::getpid()));
}

std::string readFirstLine(const fs::path& path) {
    // A file that cannot be opened or is empty gives an empty string, which threadCpuTimes uses to
    // skip a thread that has already ended.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

void setUpAsTheWindowApp() {
    // Reads AppFolders::current(), so the cache lands in the bench home only when BenchHome was
    // built first.
    platform::scene::useShaderCacheFolder(platform::storage::AppFolders::current().caches /
                                          "mesa_shader_cache");
    platform::dispatch::main();  // this thread is the main loop's
}

Screen::Screen() {
    double scale = 2;
    // A value below 1, or text that atof reads as 0, keeps the scale at 2. For example, "1.5"
    // gives 1.5 and "0.5" gives 2.
    if (const char* text = std::getenv("KORVANE_WINDOW_SCALE"); text && std::atof(text) >= 1)
        scale = std::atof(text);
    if (auto host = platform::ui::WindowHost::open({.title = "Korvane bench", .scale = scale})) {
        host_ = std::move(*host);
        window_ =
            std::static_pointer_cast<platform::ui::Window>(host_->window().shared_from_this());
    } else {
        platform::ui::SurfaceOptions options;
        options.scale = scale;
        headless_ = std::make_unique<platform::ui::HeadlessSurface>(
            options, std::make_shared<platform::ui::SteadyClock>());
        window_ = headless_->sharedWindow();
    }
}

Screen::~Screen() = default;

void Screen::runUntil(const std::function<bool()>& done, double timeout) {
    auto& loop = platform::dispatch::main();
    // The time-out is in seconds and is measured from the call.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    if (host_) {
        std::function<void()> check;
        // Posts itself back every 5 ms until done() answers true or the deadline passes, then
        // stops the host, whose run() blocks until that happens.
        check = [&] {
            if (done() || std::chrono::steady_clock::now() >= end) {
                host_->stop();
                return;
            }
            loop.asyncAfter(std::chrono::milliseconds(5), check);
        };
        loop.async(check);
        host_->run();
        // Runs the work the main loop still had queued when the host stopped.
        loop.drain();
        return;
    }
    // The host's round without a display: a redraw when something changed, then the main
    // loop's work until the next display tick.
    while (!done() && std::chrono::steady_clock::now() < end) {
        // Draws only when tick reports a change; the render result is ignored.
        if (window_->tick()) (void)headless_->render();
        // A 16 ms slice stands in for a display tick at about 60 Hz, so done() is checked once a
        // slice rather than every 5 ms.
        loop.runFor(std::chrono::milliseconds(16));
    }
}

void stop(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::exit(1);
}

void startStageTimings() {
    // An empty value counts as unset and gets replaced.
    if (const char* named = std::getenv("KORVANE_STAGE_TIMINGS"); named && *named) return;
    // The "korvane-bench-stages-" prefix is what lets BenchHome's destructor tell this file from
    // one the user named.
    const fs::path report =
        fs::temp_directory_path() / ("korvane-bench-stages-" + std::to_string(::getpid()) + ".txt");
    ::setenv("KORVANE_STAGE_TIMINGS", report.c_str(), 1);
}

BenchHome::BenchHome() : folder_(runFolder()) {
    ::setenv("KORVANE_HOME", folder_.c_str(), 1);
    platform::storage::AppFolders::reset();
    Settings::shared().merge({{"scene", {{"retargetPauseMilliseconds", 0}}}});
}

BenchHome::~BenchHome() {
    std::error_code ignored;
    // The error_code overloads keep a failed removal from throwing out of the destructor.
    fs::remove_all(folder_, ignored);
    if (const char* report = std::getenv("KORVANE_STAGE_TIMINGS");
        report && fs::path(report).filename().string().starts_with("korvane-bench-stages-"))
        fs::remove(report, ignored);
}

fs::path extractDance(const std::string& name, const fs::path& folder) {
    const auto archive = platform::storage::AppFolders::current().resources /
                         "storage/animations/_v1_0_0/animation_password_zip" / (name + ".zip");
    platform::archive::ExtractOptions options;
    // The password comes from the shared settings, so extraction depends on the catalogue setting
    // being present.
    options.password = Settings::shared().text("/catalogue/animationArchivePassword");
    if (auto status = platform::archive::extractZip(archive, folder, options); !status)
        stop("cannot extract " + archive.string() + ": " + status.error().describe());
    // The path is built from the name (for example, korvane_groove gives
    // folder/korvane_groove.fbx); whether the file exists is left to whoever imports it.
    return folder / (name + ".fbx");
}

std::shared_ptr<VirtualObject> loadPresetAvatar() {
    auto avatar = VirtualObject::make(platform::storage::AppFolders::current().resources /
                                      "dorel_qubo_lie.fbx");
    avatar->load();
    if (avatar->info().loadingStatus != VirtualObject::LoadingType::loaded)
        stop("the preset avatar does not load");
    return avatar;
}

std::map<std::string, StageTotals> stageTotals() {
    std::map<std::string, StageTotals> totals;
    const char* report = std::getenv("KORVANE_STAGE_TIMINGS");
    // Returns an empty map when no report file is named or timings are off, so callers can always
    // diff two results.
    if (!report || !platform::StageTimings::enabled()) return totals;
    platform::StageTimings::writeReport();
    std::ifstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        // "stage <name, maybe with spaces> <count> <wall> <cpu>"
        if (!line.starts_with("stage ")) continue;
        // Skips the 6 characters of "stage ".
        std::istringstream words(line.substr(6));
        std::vector<std::string> parts;
        for (std::string word; words >> word;) parts.push_back(word);
        if (parts.size() < 4) continue;
        std::string name;
        // Every word but the last three is joined back with single spaces. For example, "stage
        // draw text 120 0.5 0.4" gives the name "draw text", count 120, 0.5 s wall and 0.4 s CPU.
        // Runs of spaces in a name collapse, and a repeated name keeps only its last line.
        for (size_t i = 0; i + 3 < parts.size(); ++i) name += (i ? " " : "") + parts[i];
        const size_t n = parts.size();
        totals[name] = {std::stol(parts[n - 3]), std::stod(parts[n - 2]), std::stod(parts[n - 1])};
    }
    return totals;
}

std::map<int, ThreadCpu> threadCpuTimes() {
    std::map<int, ThreadCpu> threads;
    std::error_code error;
    // With an error_code, a missing /proc gives an empty map instead of an exception.
    for (const auto& entry : fs::directory_iterator("/proc/self/task", error)) {
        const int tid = std::atoi(entry.path().filename().c_str());
        // The first field of schedstat: nanoseconds on a CPU.
        const std::string schedstat = readFirstLine(entry.path() / "schedstat");
        if (schedstat.empty()) continue;
        // The thread whose id equals the process id is the main thread.
        std::string name = tid == ::getpid() ? "main loop" : readFirstLine(entry.path() / "comm");
        // stod reads only the leading number; for example, "2500000000 ..." gives 2.5 s.
        threads[tid] = {std::move(name), std::stod(schedstat) * 1e-9};
    }
    return threads;
}

double processCpuSeconds() {
    // utime and stime (fields 14 and 15 of /proc/self/stat) in clock ticks.
    const std::string stat = readFirstLine("/proc/self/stat");
    // The command name in parentheses may itself contain spaces or ")", so parsing resumes after
    // the last ")" and its space, at field 3, the state.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) ticks += std::stod(field);
        if (index == 15) break;
    }
    // For example, 250 ticks at 100 ticks a second is 2.5 s.
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

std::string loadAverage() {
    std::istringstream fields(readFirstLine("/proc/loadavg"));
    std::string one;
    fields >> one;
    return one;
}

long minorPageFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // If getrusage fails, the zeroed usage gives 0.
    return usage.ru_minflt;
}

void printThreadCpu(const std::map<int, ThreadCpu>& before, const std::map<int, ThreadCpu>& after,
                    double processSeconds, uint64_t frames, FILE* to) {
    // Thread name mapped to how many threads share it and the CPU seconds they used together.
    std::map<std::string, std::pair<int, double>> byName;
    for (const auto& [tid, thread] : after) {
        auto earlier = before.find(tid);
        const double used =
            thread.seconds - (earlier == before.end() ? 0 : earlier->second.seconds);
        auto& [count, seconds] = byName[thread.name];
        ++count;
        seconds += used;
    }
    // Multiplier from seconds to milliseconds a frame; for example, 300 frames turns 6 s into 20
    // ms. With 0 frames every row is 0 and is skipped, and the total prints 0.
    const double perFrame = frames ? 1000.0 / double(frames) : 0;
    for (const auto& [name, use] : byName) {
        if (use.second * perFrame < 0.05) continue;
        std::fprintf(to, "    %-18s %2d thread%s %7.2f ms CPU a frame\n", name.c_str(), use.first,
                     use.first == 1 ? " " : "s", use.second * perFrame);
    }
    std::fprintf(to, "    %-18s            %7.2f ms CPU a frame\n", "whole process",
                 processSeconds * perFrame);
}

void printStages(const std::map<std::string, StageTotals>& before,
                 const std::map<std::string, StageTotals>& after, uint64_t frames) {
    const double perFrame = frames ? 1000.0 / double(frames) : 0;
    for (const auto& [name, totals] : after) {
        auto earlier = before.find(name);
        // A stage first seen after the earlier sample is diffed against zero totals.
        const StageTotals base = earlier == before.end() ? StageTotals{} : earlier->second;
        const long count = totals.count - base.count;
        // Stages that did not run between the two samples are left out.
        if (count <= 0) continue;
        std::printf("    %-20s %7.2f ms wall %7.2f ms CPU a frame  (%ld times)\n", name.c_str(),
                    (totals.wallSeconds - base.wallSeconds) * perFrame,
                    (totals.cpuSeconds - base.cpuSeconds) * perFrame, count);
    }
}

}  // namespace korvane::bench
