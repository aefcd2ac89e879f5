// Times the app's main job as a user runs it: `korvane produce` in a fresh home (nothing
// cached), on a 15 s preset dance with the preset avatar, interleaved with ffmpeg encoding
// the same frames (a production's own, decoded once before the rounds) with the final
// movie's encoder settings (x264 veryfast, CRF 23, BT.709 4:2:0), so both see the same load
// on a shared machine. For each round it
// prints wall time, CPU time and peak memory of both and their ratios and the resident memory
// of `korvane produce` each half second; for the last round also where its time went (the
// program's stage timings) and the CPU time of its threads, by thread name.
//
//   <build>/bench/programs/video_production [dance id] [rounds] [other korvane]
// (default: korvane_bounce, 2 rounds). With another build's program, each round runs it too,
// for a before-and-after under the same load. Run under `taskset -c 0,1` to see it on two
// cores. After the rounds it prints the medians and the load average before and after
// (bench/README.md).

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;
constexpr int kFramesPerSecond = 30;
// 15 s at 30 frames a second.
constexpr int kComparisonFrames = 450;
// The recording loop's own pace: it takes at least this long a frame however fast the frames
// are drawn (SceneRecordingOperation::kMinimumFrameSeconds), so a production's wall time is
// never under frames x this plus the merge.
constexpr double kRecordingFrameFloorSeconds = 0.006;

double monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct Outcome {
    int status = -1;
    long peakKilobytes = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double spawnedAt = 0;  // monotonic seconds
    // CPU seconds by thread name (digits dropped: "llvmpipe-3" counts as "llvmpipe-#"),
    // sampled from /proc while the program ran, and how many threads had that name.
    std::map<std::string, std::pair<double, int>> threadCpu;
    // The largest resident size seen in each half second of the run, in MB.
    std::vector<double> residentTimeline;
};

// A /proc file's text; empty once the process has gone.
std::string procText(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    ::close(fd);
    return text;
}

double residentMegabytes(pid_t pid) {
    const std::string status = procText("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atof(status.c_str() + at + 6) / 1024.0;
}

double seconds(const timeval& value) {
    return double(value.tv_sec) + double(value.tv_usec) * 1e-6;
}

std::string threadFamily(std::string name) {
    for (char& c : name) {
        if (c >= '0' && c <= '9') c = '#';
    }
    name.erase(
        std::unique(name.begin(), name.end(), [](char a, char b) { return a == '#' && b == '#'; }),
        name.end());
    return name;
}

// Every thread's name and CPU ticks (user + system), by thread id.
void sampleThreads(pid_t pid, std::map<int, std::pair<std::string, long>>& threads) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(folder.c_str());
    if (!tasks) return;
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string text = procText(folder + "/" + entry->d_name + "/stat");
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
        threads[std::atoi(entry->d_name)] = {text.substr(open + 1, close - open - 1),
                                             utime + stime};
    }
    ::closedir(tasks);
}

// Runs a program with extra environment entries and, when given, `input` written to its
// standard input by a thread of ours; returns its exit status, times and peak memory.
Outcome run(const std::vector<std::string>& arguments,
            const std::vector<std::string>& extraEnvironment,
            const std::function<bool(int)>& input = nullptr) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
    for (const auto& entry : extraEnvironment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Outcome outcome;
    outcome.spawnedAt = monotonicSeconds();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (input) ::close(pipeEnds[0]);
    if (spawned != 0) {
        if (input) ::close(pipeEnds[1]);
        return outcome;
    }
    std::thread feeder;
    if (input) {
        feeder = std::thread([&input, fd = pipeEnds[1]] {
            (void)input(fd);
            ::close(fd);
        });
    }
    std::map<int, std::pair<std::string, long>> threads;
    int status = 0;
    rusage usage{};
    while (true) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0) break;
        sampleThreads(pid, threads);
        const size_t slot = size_t((monotonicSeconds() - outcome.spawnedAt) * 2);
        if (outcome.residentTimeline.size() <= slot) outcome.residentTimeline.resize(slot + 1, 0);
        outcome.residentTimeline[slot] =
            std::max(outcome.residentTimeline[slot], residentMegabytes(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (feeder.joinable()) feeder.join();
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    outcome.wallSeconds = monotonicSeconds() - outcome.spawnedAt;
    outcome.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    outcome.peakKilobytes = usage.ru_maxrss;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    for (const auto& [id, thread] : threads) {
        auto& family = outcome.threadCpu[threadFamily(thread.first)];
        family.first += double(thread.second) / tick;
        family.second += 1;
    }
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

// ffmpeg encoding raw BGRA frames with the final movie's settings: `rawFrames` when given (a
// production's own frames), else `frames` frames of a moving picture fed through a pipe.
Outcome ffmpegEncode(int frames, const fs::path& output, const fs::path& rawFrames = {}) {
    // A figure on a gradient that moves a little each frame, so the encoder has motion to
    // follow as in a dance video.
    auto feed = [frames](int fd) {
        std::vector<unsigned char> frame(size_t(kWidth) * kHeight * 4);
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
            size_t written = 0;
            while (written < frame.size()) {
                const ssize_t n = ::write(fd, frame.data() + written, frame.size() - written);
                if (n <= 0) return false;
                written += size_t(n);
            }
        }
        return true;
    };
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    return run({"ffmpeg",
                "-nostdin",
                "-hide_banner",
                "-loglevel",
                "error",
                "-y",
                "-f",
                "rawvideo",
                "-pix_fmt",
                "bgra",
                "-s",
                size,
                "-r",
                std::to_string(kFramesPerSecond),
                "-i",
                rawFrames.empty() ? "pipe:0" : rawFrames.string(),
                "-c:v",
                "libx264",
                "-preset",
                "veryfast",
                "-crf",
                "23",
                "-pix_fmt",
                "yuv420p",
                "-colorspace",
                "bt709",
                "-color_primaries",
                "bt709",
                "-color_trc",
                "bt709",
                "-an",
                output.string()},
               {}, rawFrames.empty() ? std::function<bool(int)>(feed) : nullptr);
}

// The frames of a production of `dance`, as raw BGRA in `folder` (about 1.7 GB for 15 s; the
// page cache serves them to ffmpeg): produced and decoded once before the rounds, untimed.
// Empty when that fails (ffmpeg then encodes a moving picture).
fs::path productionFrames(const std::string& dance, const fs::path& folder) {
    const fs::path movie = folder / "dance.mp4";
    const fs::path frames = folder / "frames.bgra";
    const Outcome produced =
        run({KORVANE_PROGRAM, "produce", "--dance", dance, "--output", movie.string()},
            {"KORVANE_HOME=" + (folder / "home").string()});
    if (produced.status != 0) return {};
    const Outcome decoded =
        run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", movie.string(),
             "-f", "rawvideo", "-pix_fmt", "bgra", frames.string()},
            {});
    std::error_code error;
    fs::remove_all(folder / "home", error);
    if (decoded.status != 0 || fs::file_size(frames, error) < size_t(kWidth) * kHeight * 4)
        return {};
    return frames;
}

int cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The program's stage timings: where its time went.
void printResident(const Outcome& produced) {
    std::printf("  resident MB, each half second:");
    for (double megabytes : produced.residentTimeline) std::printf(" %.0f", megabytes);
    std::printf("\n");
}

void printStages(const fs::path& report, const Outcome& produced) {
    std::ifstream in(report);
    std::string word;
    struct Stage {
        std::string name;
        long count;
        double wall, cpu;
    };
    std::vector<Stage> stages;
    double entered = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields >> word;
        if (word == "entered") {
            fields >> entered;
        } else if (word == "stage") {
            // The name may hold spaces: the last three fields are numbers.
            std::vector<std::string> parts;
            while (fields >> word) parts.push_back(word);
            if (parts.size() < 4) continue;
            Stage stage;
            stage.cpu = std::atof(parts.back().c_str());
            stage.wall = std::atof(parts[parts.size() - 2].c_str());
            stage.count = std::atol(parts[parts.size() - 3].c_str());
            for (size_t i = 0; i + 3 < parts.size(); ++i) stage.name += (i ? " " : "") + parts[i];
            stages.push_back(stage);
        }
    }
    std::printf("  where the time went (last round; wall and thread CPU summed over calls):\n");
    if (entered > 0) {
        std::printf("    %-20s %8.2f s   (spawn to main: loading the libraries)\n", "libraries",
                    entered - produced.spawnedAt);
    }
    for (const auto& stage : stages) {
        std::printf("    %-20s %8.2f s wall %8.2f s CPU  %6ld calls  %7.2f ms a call\n",
                    stage.name.c_str(), stage.wall, stage.cpu, stage.count,
                    stage.count ? stage.wall * 1000 / stage.count : 0.0);
    }
    std::printf("  CPU by thread (sampled every 20 ms; threads of the same name summed):\n");
    std::vector<std::pair<std::string, std::pair<double, int>>> threads(produced.threadCpu.begin(),
                                                                        produced.threadCpu.end());
    std::sort(threads.begin(), threads.end(),
              [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    for (const auto& [name, cpu] : threads) {
        if (cpu.first < 0.05) continue;
        std::printf("    %-20s %8.2f s  (%d threads)\n", name.c_str(), cpu.first, cpu.second);
    }
}

std::string loadAverage() {
    std::string text = procText("/proc/loadavg");
    const auto end = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
    return end == std::string::npos ? text : text.substr(0, end);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The medians of the runs that succeeded: wall, CPU and peak MB.
struct Medians {
    std::vector<double> wall, cpu, peak;
    void add(const Outcome& outcome) {
        if (outcome.status != 0) return;
        wall.push_back(outcome.wallSeconds);
        cpu.push_back(outcome.cpuSeconds);
        peak.push_back(outcome.peakKilobytes / 1024.0);
    }
    void print(const char* name) const {
        if (wall.empty()) return;
        std::printf("  %-16s %7.2f %7.2f %9.0f   (%zu runs)\n", name, median(wall), median(cpu),
                    median(peak), wall.size());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::string dance = argc > 1 ? argv[1] : "korvane_bounce";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const std::string other = argc > 3 ? argv[3] : "";
    std::printf("korvane produce --dance %s (preset avatar) against ffmpeg, %d cores, %d rounds\n",
                dance.c_str(), cores(), rounds);
    const std::string loadBefore = loadAverage();
    char framesPattern[] = "/tmp/korvane-bench-frames-XXXXXX";
    if (!::mkdtemp(framesPattern)) {
        std::perror("video_production");
        return 1;
    }
    const fs::path framesFolder = framesPattern;
    const fs::path rawFrames = productionFrames(dance, framesFolder);
    const int rawFrameCount =
        rawFrames.empty() ? 0 : int(fs::file_size(rawFrames) / (size_t(kWidth) * kHeight * 4));
    if (rawFrames.empty()) {
        std::printf(
            "ffmpeg encodes %d frames of a moving picture (the production's own could "
            "not be had)\n",
            kComparisonFrames);
    } else {
        std::printf("ffmpeg encodes the %d frames of a production of %s, decoded once\n",
                    rawFrameCount, dance.c_str());
    }
    Medians producedMedians, encodedMedians, comparedMedians;
    double videoSeconds = 0;
    int failures = 0;
    for (int round = 1; round <= rounds; ++round) {
        char pattern[] = "/tmp/korvane-bench-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("video_production");
            return 1;
        }
        const fs::path home = pattern;
        const fs::path movie = home / "dance.mp4";
        const fs::path report = home / "stages.txt";
        // Alternate which goes first, so neither always meets the other's after-load.
        Outcome produced, encoded, compared;
        auto produce = [&] {
            produced =
                run({KORVANE_PROGRAM, "produce", "--dance", dance, "--output", movie.string()},
                    {"KORVANE_HOME=" + home.string(), "KORVANE_STAGE_TIMINGS=" + report.string()});
        };
        auto produceOther = [&] {
            if (other.empty()) return;
            const fs::path otherHome = home / "other";
            fs::create_directories(otherHome);
            compared = run({other, "produce", "--dance", dance, "--output",
                            (otherHome / "dance.mp4").string()},
                           {"KORVANE_HOME=" + otherHome.string()});
        };
        if (round % 2 == 1) {
            produce();
            encoded = ffmpegEncode(kComparisonFrames, home / "ffmpeg.mp4", rawFrames);
            produceOther();
        } else {
            produceOther();
            encoded = ffmpegEncode(kComparisonFrames, home / "ffmpeg.mp4", rawFrames);
            produce();
        }
        if (produced.status != 0) {
            std::fprintf(stderr, "korvane produce failed with status %d\n", produced.status);
            fs::remove_all(home);
            ++failures;
            continue;
        }
        const double seconds = movieSeconds(movie);
        videoSeconds = seconds;
        producedMedians.add(produced);
        encodedMedians.add(encoded);
        if (!other.empty()) comparedMedians.add(compared);
        std::printf("round %d: video %.2f s at %d fps, %dx%d\n", round, seconds, kFramesPerSecond,
                    kWidth, kHeight);
        std::printf("  %-16s %7s %7s %9s\n", "", "wall s", "CPU s", "peak MB");
        std::printf("  %-16s %7.2f %7.2f %9.0f   real-time ratio %.2f (video s / wall s)\n",
                    "korvane produce", produced.wallSeconds, produced.cpuSeconds,
                    produced.peakKilobytes / 1024.0, seconds / produced.wallSeconds);
        if (encoded.status == 0) {
            std::printf("  %-16s %7.2f %7.2f %9.0f   (%d raw frames)\n", "ffmpeg encode",
                        encoded.wallSeconds, encoded.cpuSeconds, encoded.peakKilobytes / 1024.0,
                        rawFrames.empty() ? kComparisonFrames : rawFrameCount);
            std::printf("  produce / ffmpeg: wall %.2f, CPU %.2f\n",
                        produced.wallSeconds / encoded.wallSeconds,
                        produced.cpuSeconds / std::max(encoded.cpuSeconds, 1e-3));
        } else {
            std::printf("  ffmpeg encode:   unavailable\n");
        }
        if (!other.empty() && compared.status == 0) {
            std::printf("  %-16s %7.2f %7.2f %9.0f   this / other: wall %.2f, CPU %.2f\n",
                        "other produce", compared.wallSeconds, compared.cpuSeconds,
                        compared.peakKilobytes / 1024.0,
                        produced.wallSeconds / compared.wallSeconds,
                        produced.cpuSeconds / std::max(compared.cpuSeconds, 1e-3));
        }
        printResident(produced);
        if (round == rounds) printStages(report, produced);
        fs::remove_all(home);
    }
    if (!producedMedians.wall.empty()) {
        std::printf("medians over the rounds:\n");
        std::printf("  %-16s %7s %7s %9s\n", "", "wall s", "CPU s", "peak MB");
        producedMedians.print("korvane produce");
        encodedMedians.print("ffmpeg encode");
        comparedMedians.print("other produce");
        const double wall = median(producedMedians.wall);
        std::printf("  real-time ratio %.2f (video s / wall s)", videoSeconds / wall);
        if (!encodedMedians.wall.empty())
            std::printf(", produce / ffmpeg wall %.2f CPU %.2f", wall / median(encodedMedians.wall),
                        median(producedMedians.cpu) / std::max(median(encodedMedians.cpu), 1e-3));
        if (!comparedMedians.wall.empty())
            std::printf(", this / other wall %.2f CPU %.2f", wall / median(comparedMedians.wall),
                        median(producedMedians.cpu) / std::max(median(comparedMedians.cpu), 1e-3));
        std::printf("\n");
        const int frames = static_cast<int>(std::lround(videoSeconds * kFramesPerSecond));
        const double floor = frames * kRecordingFrameFloorSeconds;
        std::printf(
            "  the recording's pace alone (%d frames, at least %.0f ms each): %.2f s, %.0f %% "
            "of the wall time",
            frames, kRecordingFrameFloorSeconds * 1000, floor, 100 * floor / wall);
        if (!encodedMedians.wall.empty())
            std::printf("; produce / ffmpeg wall %.2f from it alone",
                        floor / median(encodedMedians.wall));
        std::printf("\n");
    }
    std::printf("load average (1, 5, 15 min): before %s, after %s\n", loadBefore.c_str(),
                loadAverage().c_str());
    std::error_code ignored;
    fs::remove_all(framesFolder, ignored);
    return failures == 0 ? 0 : 1;
}
