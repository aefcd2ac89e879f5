// Times the app's main job as a user runs it: `korvane produce` in a fresh home (nothing
// cached), on a 15 s preset dance with the preset avatar. Prints the wall time, the real-time
// ratio (video seconds / wall seconds), how it compares with ffmpeg encoding as many raw
// 720 x 1280 frames with the same encoder settings (x264 veryfast, CRF 23, BT.709 4:2:0) in
// the same run, and the program's peak memory.
//
//   <build>/bench/programs/video_production [dance id]    (default: korvane_bounce, 15 s)
// Run under `taskset -c 0,1` to see it on two cores.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;
constexpr int kFramesPerSecond = 30;
// 15 s at 30 frames a second.
constexpr int kComparisonFrames = 450;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program with an extra environment entry; returns its exit status and peak memory.
struct Outcome {
    int status = -1;
    long peakKilobytes = 0;
    double wallSeconds = 0;
};

Outcome run(const std::vector<std::string>& arguments, const std::string& extraEnvironment) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
    if (!extraEnvironment.empty()) envp.push_back(const_cast<char*>(extraEnvironment.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return outcome;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    outcome.wallSeconds = secondsSince(start);
    outcome.peakKilobytes = usage.ru_maxrss;
    return outcome;
}

std::string capture(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
        ::pclose(pipe);
    }
    return output;
}

double movieSeconds(const fs::path& movie) {
    const std::string text =
        capture("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + movie.string() +
                "' 2>/dev/null");
    return text.empty() ? 0.0 : std::atof(text.c_str());
}

// ffmpeg encoding `frames` raw BGRA frames of a moving picture, fed through a pipe.
double ffmpegSeconds(int frames, const fs::path& output) {
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgra -s " +
        std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -r " +
        std::to_string(kFramesPerSecond) +
        " -i - -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p "
        "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -an '" +
        output.string() + "'";
    // A figure on a gradient that moves a little each frame, so the encoder has motion to
    // follow as in a dance video.
    std::vector<unsigned char> frame(size_t(kWidth) * kHeight * 4);
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = ::popen(command.c_str(), "w");
    if (!pipe) return -1;
    for (int i = 0; i < frames; ++i) {
        const int left = 200 + (i * 7) % 300;
        for (int y = 0; y < kHeight; ++y) {
            unsigned char* row = frame.data() + size_t(y) * kWidth * 4;
            for (int x = 0; x < kWidth; ++x) {
                const bool figure = x >= left && x < left + 160 && y >= 300 && y < 1000;
                row[x * 4 + 0] = figure ? 200 : static_cast<unsigned char>(x / 3);
                row[x * 4 + 1] = figure ? 60 : static_cast<unsigned char>(y / 5);
                row[x * 4 + 2] = figure ? 40 : static_cast<unsigned char>((x + y + i) / 8);
                row[x * 4 + 3] = 255;
            }
        }
        if (std::fwrite(frame.data(), 1, frame.size(), pipe) != frame.size()) break;
    }
    const int status = ::pclose(pipe);
    return status == 0 ? secondsSince(start) : -1;
}

int cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dance = argc > 1 ? argv[1] : "korvane_bounce";
    char pattern[] = "/tmp/korvane-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("video_production");
        return 1;
    }
    const fs::path home = pattern;
    const fs::path movie = home / "dance.mp4";

    std::printf("korvane produce --dance %s (preset avatar), %d cores\n", dance.c_str(), cores());
    const Outcome produced =
        run({KORVANE_PROGRAM, "produce", "--dance", dance, "--output", movie.string()},
            "KORVANE_HOME=" + home.string());
    if (produced.status != 0) {
        std::fprintf(stderr, "korvane produce failed with status %d\n", produced.status);
        fs::remove_all(home);
        return 1;
    }
    const double seconds = movieSeconds(movie);
    const int frames = kComparisonFrames;
    const double ffmpeg = ffmpegSeconds(frames, home / "ffmpeg.mp4");
    fs::remove_all(home);

    std::printf("  video:            %.2f s at %d fps, %dx%d\n", seconds, kFramesPerSecond, kWidth,
                kHeight);
    std::printf("  wall:             %.2f s\n", produced.wallSeconds);
    std::printf("  real-time ratio:  %.2f (video seconds / wall seconds)\n",
                seconds / produced.wallSeconds);
    if (ffmpeg > 0) {
        std::printf("  ffmpeg encode:    %.2f s for %d raw frames; produce / ffmpeg = %.2f\n",
                    ffmpeg, frames, produced.wallSeconds / ffmpeg);
    } else {
        std::printf("  ffmpeg encode:    unavailable\n");
    }
    std::printf("  peak memory:      %.0f MB\n", produced.peakKilobytes / 1024.0);
    return 0;
}
