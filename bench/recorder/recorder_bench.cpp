// Recorder storage throughput, on two cores (the program pins itself to the first two CPUs
// it may use, and every thread it starts inherits that).
//
// Colour: frames of the front depth camera's colour size (480 × 640 BGRA) go into the HEVC
// movie at its target size (1920 × 2560), fed as fast as the storage takes them; the figure is
// stored frames a second from the first append to the end of the finished movie. The
// recorder keeps 10 frames a second, so anything at or above 10 keeps up.
// Depth: 16-bit 480 × 640 depth maps into the DEFLATE stream, in frames and megabytes a second.
// Memory: a 10 s front depth camera (trueDepth) recording through the sequence store, its 100
// kept frames handed in at 10 a second as the recorder does, and the same 100 frames handed in
// at once (an encoder far behind); for each, the peak resident memory above the start, the
// frames dropped at the colour encoder's bounded backlog, and the peak as a ratio of the bytes
// handed in (what an unbounded backlog could come to hold). With the load average.
//
// Usage: recorder [frames] [x265 preset] [seconds of the memory recording]
#include <sched.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <fstream>

#include "qv7/setup.h"
#include "recorder/ScanStorage/Models/qv7_scan_recording.h"
#include "recorder/ScanStorage/depth_data_storage.h"
#include "recorder/ScanStorage/rgb_data_storage.h"
#include "recorder/ScanStorage/sequence_store.h"

namespace {

using Clock = std::chrono::steady_clock;

int pinToTwoCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    return sched_setaffinity(0, sizeof two, &two) == 0 ? taken : 0;
}

qv7::PixelBuffer colourFrame(int index) {
    auto frame = qv7::PixelBuffer::create(480, 640, qv7::PixelFormat::bgra32);
    for (int y = 0; y < 640; ++y) {
        uint8_t* row = frame.baseAddress() + frame.bytesPerRow() * y;
        for (int x = 0; x < 480; ++x) {
            row[x * 4 + 0] = static_cast<uint8_t>(x + index * 3);
            row[x * 4 + 1] = static_cast<uint8_t>(y + index);
            row[x * 4 + 2] = static_cast<uint8_t>((x ^ y) + index * 5);
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

// A line of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long statusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key + ":")) return std::atol(line.c_str() + key.size() + 1);
    }
    return -1;
}

// Starts a new peak of resident memory (Linux 4.0 and later).
bool resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return static_cast<bool>(clear);
}

std::string loadAverage() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

struct MemoryRun {
    long peakAboveStartKB = 0;
    int dropped = 0;
    bool ok = false;
};

// Records `frames` trueDepth frames (480 × 640 colour, 480 × 640 16-bit depth) into a new
// sequence, handing one in every `interval` (zero: all at once).
MemoryRun recordForMemory(int frames, std::chrono::milliseconds interval,
                          const std::vector<qv7::PixelBuffer>& colour,
                          const std::vector<qv7::PixelBuffer>& depth) {
    auto recording = qv7::QV7ScanRecording::make(false);
    auto sequence = recording->sequences()[0];
    MemoryRun run;
    const long start = statusKilobytes("VmRSS");
    resetPeakMemory();
    {
        qv7::QV7SequenceStore store(sequence, /*withDepth=*/true);
        store.setHeight(180);
        store.prepare(qv7::FrameSize{480, 640}, qv7::ImagePixelType::bgra, {480, 640},
                      {1920, 2560});
        auto next = Clock::now();
        for (int i = 0; i < frames; ++i) {
            store.store(colour[i % colour.size()], depth[i % depth.size()], i * 0.1);
            next += interval;
            std::this_thread::sleep_until(next);
        }
        std::promise<bool> done;
        store.finish([&](std::optional<qv7::QV7RecordError> error) { done.set_value(!error); });
        run.ok = done.get_future().get();
        run.dropped = store.droppedFrames();
    }
    run.peakAboveStartKB = statusKilobytes("VmHWM") - start;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const std::string preset = argc > 2 ? argv[2] : qv7::RGBDataStorage::kDefaultPreset;
    const int cores = pinToTwoCores();
    const auto folder =
        std::filesystem::temp_directory_path() / ("qv7-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    std::vector<qv7::PixelBuffer> colour;
    for (int i = 0; i < 8; ++i) colour.push_back(colourFrame(i));
    {
        qv7::RGBDataStorage storage(qv7::ImagePixelType::bgra, {480, 640}, {1920, 2560}, preset);
        if (auto prepared = storage.prepareToWrite(folder / "rgb.mp4"); !prepared) {
            std::printf("colour: cannot start the movie: %s\n", prepared.error().message.c_str());
            return 1;
        }
        const auto start = Clock::now();
        // As fast as the storage takes them: a refused frame is offered again.
        for (int i = 0; i < frames; ++i) {
            while (!storage.append(colour[i % colour.size()]))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::promise<bool> done;
        storage.finish([&](bool ok, std::optional<platform::Error>) { done.set_value(ok); });
        const bool ok = done.get_future().get();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double rate = frames / seconds;
        std::printf(
            "colour: %d frames 480x640 -> HEVC 1920x2560, x265 preset %s, %d cores: "
            "%.1f frames/s (%s; the recorder keeps 10/s)%s\n",
            frames, preset.c_str(), cores, rate, ok ? "movie complete" : "movie FAILED",
            rate >= 10 ? ""
                       : " -- below 10/s: x265 at this size needs a faster preset or more cores");
    }
    {
        std::vector<qv7::PixelBuffer> depth;
        for (int i = 0; i < 8; ++i) {
            auto frame = qv7::PixelBuffer::create(480, 640, qv7::PixelFormat::depthFloat16);
            auto* values = reinterpret_cast<uint16_t*>(frame.baseAddress());
            for (int p = 0; p < 480 * 640; ++p)
                values[p] = static_cast<uint16_t>(0x3C00 + ((p / 480 + p % 480 + i) & 0x3FF));
            depth.push_back(frame);
        }
        const int depthFrames = frames * 5;
        qv7::DepthDataStorage storage({480, 640});
        if (!storage.prepareToWrite(folder / "depth.zip")) return 1;
        const auto start = Clock::now();
        for (int i = 0; i < depthFrames; ++i) storage.append(depth[i % depth.size()]);
        std::promise<bool> done;
        storage.finish([&](bool ok) { done.set_value(ok); });
        const bool ok = done.get_future().get();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double megabytes = depthFrames * 480.0 * 640 * 2 / (1024 * 1024);
        std::printf(
            "depth: %d frames 480x640 16-bit: %.1f frames/s, %.1f MB/s in, %.2f MB out (%s)\n",
            depthFrames, depthFrames / seconds, megabytes / seconds,
            std::filesystem::file_size(folder / "depth.zip") / (1024.0 * 1024.0),
            ok ? "stream complete" : "stream FAILED");
    }
    {
        const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
        const int kept = seconds * 10;  // the recorder keeps 10 frames a second
        qv7::RecorderHost host;
        host.documentsFolder = folder / "Documents";
        std::filesystem::create_directories(host.documentsFolder);
        qv7::setUp(host);
        std::vector<qv7::PixelBuffer> depth;
        for (int i = 0; i < 8; ++i) {
            auto frame = qv7::PixelBuffer::create(480, 640, qv7::PixelFormat::depthFloat16);
            std::memset(frame.baseAddress(), i * 9, frame.bytesPerRow() * 640);
            depth.push_back(frame);
        }
        const double handedInMB = kept * (480.0 * 640 * 4 + 480.0 * 640 * 2) / (1024 * 1024);
        const std::string loadBefore = loadAverage();
        const MemoryRun paced =
            recordForMemory(kept, std::chrono::milliseconds(100), colour, depth);
        const MemoryRun burst = recordForMemory(kept, std::chrono::milliseconds(0), colour, depth);
        for (const auto& [name, run] : {std::pair{"10/s", paced}, std::pair{"at once", burst}}) {
            std::printf(
                "memory: %d s trueDepth recording (%d frames %s, 480x640 colour -> HEVC "
                "1920x2560, 480x640 depth): peak %.1f MB above the start, %d frames dropped, "
                "%.2f of the %.1f MB handed in (%s)\n",
                seconds, kept, name, run.peakAboveStartKB / 1024.0, run.dropped,
                run.peakAboveStartKB / 1024.0 / handedInMB, handedInMB,
                run.ok ? "sequence complete" : "sequence FAILED");
        }
        std::printf("memory: colour backlog bound %d frames; load average %s before, %s after\n",
                    qv7::RGBDataStorage::kDefaultMaxBacklog, loadBefore.c_str(),
                    loadAverage().c_str());
    }
    std::filesystem::remove_all(folder);
    return 0;
}
