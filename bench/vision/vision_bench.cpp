// Times one face detection and one body-pose detection on a 1080 × 1920 photo: the astronaut
// test photo scaled up and placed in a portrait frame, as the camera delivers photos.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "korvane_build_info.h"
#include "platform/image/convert.h"
#include "platform/vision/detectors.h"

namespace {

using namespace platform;

// Builds the photo once: any failure (loading the astronaut, allocating either buffer or drawing
// into the square) returns an empty image, which both benchmarks turn into a skip.
image::Image portraitPhoto() {
    auto astronaut = image::Image::load(std::filesystem::path(KORVANE_SOURCE_DIR) /
                                        "tests/data/vision/astronaut.png");
    if (!astronaut) return {};
    // 1080 × 1080 of picture in the middle of a 1080 × 1920 frame.
    auto canvas = image::PixelBuffer::create(1080, 1920, image::PixelFormat::bgra32);
    auto square = image::PixelBuffer::create(1080, 1080, image::PixelFormat::bgra32);
    if (!canvas || !square || !image::drawImage(*astronaut, *square)) return {};
    // The offset 420 is (1920 − 1080) / 2, centring the square vertically; each copy moves 1080
    // pixels × 4 bytes of bgra32, stepping by each buffer's own bytesPerRow since rows may be
    // padded.
    for (int y = 0; y < 1080; ++y) {
        std::copy_n(square->baseAddress() + y * square->bytesPerRow(), 1080 * 4,
                    canvas->baseAddress() + (y + 420) * canvas->bytesPerRow());
    }
    return image::imageFromPixelBuffer(*canvas).value_or(image::Image());
}

// A function-local static, so the photo is built on first use and shared by both benchmarks.
const image::Image& photo() {
    static const image::Image picture = portraitPhoto();
    return picture;
}

void FaceDetection(benchmark::State& state) {
    if (photo().empty()) return state.SkipWithError("no test photo");
    // The first call runs outside the timed loop, so its one-time cost stays out of the
    // measurement; its failure skips the benchmark with the detector's message.
    auto warmUp = vision::detectFaceRectangles(photo());  // loads the model
    if (!warmUp) return state.SkipWithError(warmUp.error().message.c_str());
    for (auto _ : state) {
        auto faces = vision::detectFaceRectangles(photo());
        benchmark::DoNotOptimize(faces);
    }
    // Labels the result with which face detector ran.
    state.SetLabel(vision::faceDetectorKind());
}
BENCHMARK(FaceDetection)->Unit(benchmark::kMillisecond);

void BodyPoseDetection(benchmark::State& state) {
    if (photo().empty()) return state.SkipWithError("no test photo");
    auto warmUp = vision::detectHumanBodyPose(photo());
    if (!warmUp) return state.SkipWithError(warmUp.error().message.c_str());
    for (auto _ : state) {
        auto bodies = vision::detectHumanBodyPose(photo());
        benchmark::DoNotOptimize(bodies);
    }
}
BENCHMARK(BodyPoseDetection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
