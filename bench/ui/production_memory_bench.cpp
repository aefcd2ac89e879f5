// The window app's memory around a video production. The app stays open after a production
// (the share screen follows it), so what the production leaves resident is what the app
// holds from then on. This program runs productions inside one process through the path the
// app's screens use (the app's services started, the dance and the preset avatar prepared,
// VideoGenerationModel recording and merging; `korvane produce` runs the same path and then
// exits), and prints the resident memory before, the peak (VmHWM), at the end of each
// production and once settled (the main loop idle for two seconds), the ratios settled /
// peak and settled / before, and the load average.
//
//   build/bench/programs/production_memory [dance] [productions]
// (default: korvane_bounce, 2 productions).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/cli/produce_command.h"
#include "app/cli/terminal_progress.h"
#include "bench_support.h"
#include "platform/dispatch/main_loop.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/storage/app_folders.h"

namespace {

FILE* output = stdout;

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMegabytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::atof(line.c_str() + field.size() + 1) / 1024;
    }
    return 0;
}

void settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    platform::dispatch::main().runUntil([&] { return std::chrono::steady_clock::now() >= end; },
                                        std::chrono::seconds(3));
}

}  // namespace

int main(int argc, char** argv) {
    // The figures go to standard output; what the app prints on the way goes nowhere.
    const int figures = ::dup(STDOUT_FILENO);
    if (figures < 0 || !std::freopen("/dev/null", "w", stdout) ||
        !(output = ::fdopen(figures, "w"))) {
        std::perror("production_memory");
        return 1;
    }
    const std::string dance = argc > 1 ? argv[1] : "korvane_bounce";
    const int productions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    korvane::bench::BenchHome home;
    korvane::bench::setUpAsTheWindowApp();
    const std::string loadBefore = korvane::bench::loadAverage();

    settle();
    const double before = statusMegabytes("VmRSS");
    std::fprintf(output, "production memory: %d productions of %s in one process\n", productions,
                 dance.c_str());
    std::fprintf(output, "  before: resident %.0f MB\n", before);
    double settled = before;
    for (int i = 1; i <= productions; ++i) {
        korvane::ProduceOptions options;
        options.danceId = dance;
        options.output = home.folder() / ("video-" + std::to_string(i) + ".mp4");
        std::ostringstream messages;
        korvane::TerminalProgress progress(messages, false);
        auto saved = korvane::produceVideo(options, progress, messages);
        if (!saved) korvane::bench::stop("the production failed: " + saved.error().describe());
        const double atEnd = statusMegabytes("VmRSS");
        settle();
        settled = statusMegabytes("VmRSS");
        std::fprintf(output,
                     "  production %d: at its end %.0f MB, settled %.0f MB (%.0f MB anonymous), "
                     "peak so far %.0f MB\n",
                     i, atEnd, settled, statusMegabytes("RssAnon"), statusMegabytes("VmHWM"));
    }
    const double peak = statusMegabytes("VmHWM");
    std::fprintf(output,
                 "  peak %.0f MB, settled %.0f MB: settled / peak %.2f, settled / before %.2f\n",
                 peak, settled, settled / peak, settled / before);
    std::fprintf(output, "load average (1 min): before %s, after %s\n", loadBefore.c_str(),
                 korvane::bench::loadAverage().c_str());
    return 0;
}
