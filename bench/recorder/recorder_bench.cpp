// Recorder storage throughput, on two cores (the program pins itself to the first two CPUs
// it may use, and every thread it starts inherits that).
//
// Colour: frames of the front depth camera's colour size (480 × 640 BGRA) go into the HEVC
// movie at its target size (1920 × 2560), fed as fast as the storage takes them; the figure is
// stored frames a second from the first append to the end of the finished movie. The
// recorder keeps 10 frames a second, so anything at or above 10 keeps up.
// Depth: 16-bit 480 × 640 depth maps into the DEFLATE stream, in frames and megabytes a second.
//
// Usage: recorder [frames] [x265 preset]
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "recorder/ScanStorage/depth_data_storage.h"
#include "recorder/ScanStorage/rgb_data_storage.h"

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
        for (int i = 0; i < frames; ++i) storage.append(colour[i % colour.size()]);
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
    std::filesystem::remove_all(folder);
    return 0;
}
