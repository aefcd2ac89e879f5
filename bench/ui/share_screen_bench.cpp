// The share screen playing the finished movie, as the window app shows it after a production:
// one production runs first in this process through the path the app's screens use (so the
// heap is in the state a production leaves), then the share screen is pushed over the main
// tab bar and plays the movie (with its sound; SDL's dummy driver when no device is set) for
// a few seconds. Prints the pictures a second the player shows (the movie has 30; the screen
// is held to >= 29), the CPU it takes as a share of one core (held to <= 40 %) and a picture,
// the page faults a picture (each a page the kernel handed out: fresh memory for pictures
// shows here), the CPU by thread, and, as the peer measured in the same run, ffmpeg decoding
// the same movie to pictures of the same size with its sound, with the ratio of the two. The
// load average comes before and after: on a shared machine compare the ratios.
//
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1280x1800x24"
//       build/bench/programs/share_screen [seconds] [movie]
// (default 6 seconds; without a movie, korvane_bounce is produced first).

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "app/cli/produce_command.h"
#include "app/cli/terminal_progress.h"
#include "app/composition/from_registry.h"
#include "app/screens/share_view_controller.h"
#include "app/screens/share_view_model.h"
#include "app/ui/video_view_controller.h"
#include "bench_support.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/media/player.h"
#include "platform/ui/media/player_view.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/tab_bar_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "platform/ui/view/window.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

FILE* output = stdout;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double childrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& time) { return double(time.tv_sec) + time.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string quoted(const fs::path& path) {
    std::string text = "'";
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// The movie's pictures, counted by ffprobe.
long pictureCount(const fs::path& movie) {
    const std::string command =
        "ffprobe -v error -count_packets -select_streams v:0 -show_entries "
        "stream=nb_read_packets -of csv=p=0 " +
        quoted(movie);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return 0;
    long count = 0;
    if (std::fscanf(pipe, "%ld", &count) != 1) count = 0;
    ::pclose(pipe);
    return count;
}

// The peer: ffmpeg decoding the movie to BGRA pictures of width x height (bilinear, as the
// player scales) and its sound to 48 kHz stereo, two decoding threads as the player uses.
// CPU seconds a picture.
double ffmpegCpuPerPicture(const fs::path& movie, int width, int height) {
    const long pictures = pictureCount(movie);
    if (pictures <= 0) return 0;
    const std::string command = "ffmpeg -nostdin -v error -threads 2 -i " + quoted(movie) +
                                " -vf scale=" + std::to_string(width) + ":" +
                                std::to_string(height) +
                                ":flags=bilinear -pix_fmt bgra -ar 48000 -ac 2 -f null -";
    const double before = childrenCpuSeconds();
    if (std::system(command.c_str()) != 0) return 0;
    return (childrenCpuSeconds() - before) / double(pictures);
}

fs::path produceMovie(const fs::path& folder) {
    ProduceOptions options;
    options.danceId = "korvane_bounce";
    options.output = folder / "produced.mp4";
    std::ostringstream messages;
    TerminalProgress progress(messages, false);
    const auto start = Clock::now();
    auto saved = produceVideo(options, progress, messages);
    if (!saved) bench::stop("the production failed: " + saved.error().describe());
    std::fprintf(output, "production of korvane_bounce in this process: %.1f s\n",
                 secondsSince(start));
    return *saved;
}

}  // namespace

int main(int argc, char** argv) {
    // The figures go to standard output; what the app prints on the way goes nowhere.
    const int figures = ::dup(STDOUT_FILENO);
    if (figures < 0 || !std::freopen("/dev/null", "w", stdout) ||
        !(output = ::fdopen(figures, "w"))) {
        std::perror("share_screen");
        return 1;
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 6.0;
    bench::BenchHome home;
    bench::setUpAsTheWindowApp();
    const std::string loadBefore = bench::loadAverage();
    const fs::path movie = argc > 2 ? fs::path(argv[2]) : produceMovie(home.folder());
    if (!fs::exists(movie)) bench::stop("no movie at " + movie.string());

    bench::Screen screen;
    ui::WindowScene windowScene(screen.window());
    auto navigation = ui::ViewController::create<ui::NavigationController>(
        ui::ViewController::create<ui::TabBarController>());
    windowScene.setRootViewController(navigation);
    ShareViewModel::Services services = fromRegistry<ShareViewModel::Services>();
    services.movie = movie;
    auto model = ShareViewModel::make({}, services);
    auto share = ui::ViewController::create<ShareViewController>(
        model, fromRegistry<ShareViewController::Services>());
    navigation->pushViewController(share, false);

    // Warm-up: the screen appears, the movie starts again with its sound and plays a little.
    auto player = [&] { return share->videoVC()->mainPlayer; };
    screen.runUntil(
        [&] { return model->viewIsAppeared.get() && player() && player()->frameCount() >= 15; },
        60);
    const auto playing = player();
    if (!playing || !playing->currentImage()) bench::stop("the share screen shows no movie");
    const platform::Size pictureSize = playing->currentImage()->size();
    // The peer makes pictures of the size the screen shows the movie at.
    const auto& shown = share->videoVC()->mainVideoPlayerView()->videoRect();
    const double scale = screen.window()->scale();
    const int width = int(std::lround(shown.width() * scale));
    const int height = int(std::lround(shown.height() * scale));

    const uint64_t firstPicture = playing->frameCount();
    const long faultsBefore = bench::minorPageFaults();
    const auto threadsBefore = bench::threadCpuTimes();
    const double cpuBefore = bench::processCpuSeconds();
    const auto start = Clock::now();
    screen.runUntil([] { return false; }, seconds);
    const double elapsed = secondsSince(start);
    const double cpu = bench::processCpuSeconds() - cpuBefore;
    const auto threadsAfter = bench::threadCpuTimes();
    const long faults = bench::minorPageFaults() - faultsBefore;
    if (player() != playing) bench::stop("the movie was started again while measured");
    const uint64_t pictures = playing->frameCount() - firstPicture;
    const double rate = double(pictures) / elapsed;
    const double cpuPerPicture = pictures ? cpu / double(pictures) : 0;

    const double peer = ffmpegCpuPerPicture(movie, width, height);

    std::fprintf(output,
                 "share screen: the finished movie shown at %d x %d px (pictures of %.0f x %.0f) "
                 "in a %s window\n",
                 width, height, pictureSize.width, pictureSize.height,
                 screen.presents() ? "real (presented)" : "headless (not presented)");
    std::fprintf(output,
                 "  %6.1f pictures/s over %.1f s (the movie has 30; needs >= 29), %.0f%% of one "
                 "core (needs <= 40 %%)\n",
                 rate, elapsed, cpu * 100 / elapsed);
    std::fprintf(output, "  %.2f ms CPU a picture, %.0f page faults a picture\n",
                 cpuPerPicture * 1000, pictures ? double(faults) / double(pictures) : 0.0);
    std::fprintf(output, "  threads a picture:\n");
    bench::printThreadCpu(threadsBefore, threadsAfter, cpu, pictures, output);
    if (peer > 0) {
        std::fprintf(output,
                     "  peer: ffmpeg decoding it to %d x %d BGRA with its sound, %.2f ms CPU a "
                     "picture; screen / ffmpeg %.2f\n",
                     width, height, peer * 1000, cpuPerPicture / peer);
    } else {
        std::fprintf(output, "  peer: ffmpeg skipped (not found or failed)\n");
    }
    std::fprintf(output, "load average (1 min): before %s, after %s\n", loadBefore.c_str(),
                 bench::loadAverage().c_str());
    return 0;
}
