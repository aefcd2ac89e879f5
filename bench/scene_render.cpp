// Renders the staged preset avatar dancing a preset dance for 300 frames at 720 x 1280,
// once with skinning on the CPU and once in the vertex shader, and prints frames per
// second (wall clock) and the CPU time a frame costs across all of llvmpipe's threads.
//
// Usage: scene_render [frames] [dance]   (defaults: 300, korvane_groove)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dance/default_scene_view.h"
#include "platform/image/pixel_buffer.h"
#include "platform/scene/model_import.h"
#include "platform/scene/offscreen_renderer.h"
#include "ui/bench_support.h"

namespace scene = platform::scene;
using namespace korvane;

namespace {

// Frames rendered and thrown away before the clocks start, so the costs of a renderer's first
// frames stay out of both figures.
constexpr int kWarmUpFrames = 5;

// Both figures cover only the timed frames. The CPU seconds are summed over every thread of the
// process, so they can exceed the wall seconds.
struct Measurement {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Builds a new renderer for each call, so neither skinning mode reuses the other's renderer. It
// renders frames 0 to 4 untimed, then renders from frame 0 again while timed, so the warm-up poses
// are drawn twice. Scene time is frame times frameTime; for example, frame 45 at 1/30 s is 1.5 s.
Measurement measure(scene::SkinningMode mode, DefaultSceneView& stage, int frames,
                    double frameTime) {
    auto renderer = scene::OffscreenRenderer::create({720, 1280, mode});
    if (!renderer) bench::stop(renderer.error().describe());
    auto rgba =
        platform::image::PixelBuffer::create(720, 1280, platform::image::PixelFormat::rgba32);
    auto renderAt = [&](int frame) {
        auto status = (*renderer)->render(*stage.scene(), stage.pointOfView(), frame * frameTime,
                                          platform::Color{0, 1, 0, 1}, *rgba);
        if (!status) bench::stop(status.error().describe());
    };
    for (int frame = 0; frame < kWarmUpFrames; ++frame) renderAt(frame);
    const auto start = std::chrono::steady_clock::now();
    // processCpuSeconds counts whole clock ticks, so a short run rounds to the tick.
    const double cpuStart = bench::processCpuSeconds();
    for (int frame = 0; frame < frames; ++frame) renderAt(frame);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            bench::processCpuSeconds() - cpuStart};
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and max raises that, or a negative count, to 1
    // frame.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const std::string danceName = argc > 2 ? argv[2] : "korvane_groove";
    scene::prepareProcessForRendering();

    // Declared before the avatar and the dance are loaded because its constructor resets
    // AppFolders to the new home, which loadPresetAvatar and extractDance read.
    bench::BenchHome home;  // logs and extracted files go to a folder of this run
    auto avatar = bench::loadPresetAvatar();
    DefaultSceneView stage;
    stage.setEnableFloor(true);
    stage.updateFloor();
    if (auto status = stage.setObject(avatar, std::nullopt, {}); !status)
        bench::stop(status.error().describe());

    auto model = scene::ImportedModel::import(
        bench::extractDance(danceName, home.folder() / "dance"), {.joinIdenticalVertices = true});
    if (!model) bench::stop(model.error().describe());
    // The importer names the animation scene after the dance with "-1" appended, for example
    // "korvane_groove-1".
    const auto dance = model->animationScene(danceName + "-1");
    if (!dance) bench::stop("the dance has no animation");
    auto settings = scene::AnimationSettings::defaults();
    settings.usesSceneTimeBase = true;
    const auto applied = VirtualObject::applySkeletalAnimation(*dance, "animation", settings,
                                                               stage.scene()->rootNode());
    // Spreads the animation's duration evenly over its key frames. For example, 4 s with 120 key
    // frames gives 1/30 s a frame. With no key frames it falls back to 1/30 s, so the default 300
    // frames span 10 s of scene time.
    const double frameTime =
        applied.keyFrameCount > 0 ? applied.duration / applied.keyFrameCount : 1.0 / 30;

    std::printf("staged preset avatar dancing %s: %d frames at 720 x 1280 on llvmpipe\n",
                danceName.c_str(), frames);
    Measurement results[2];
    const scene::SkinningMode modes[2] = {scene::SkinningMode::cpu, scene::SkinningMode::shader};
    for (int i = 0; i < 2; ++i) {
        // Both modes render the same stage and the same frame times, so only the skinning mode
        // differs between the two rows.
        results[i] = measure(modes[i], stage, frames, frameTime);
        // For example, 300 frames in 6 s of wall time prints 50.0 frames/s, and 12 s of CPU prints
        // 40.0 ms a frame.
        std::printf("  %-16s %6.1f frames/s  (%.2f s wall, CPU time %.1f ms a frame)\n",
                    i == 0 ? "cpu skinning" : "shader skinning", frames / results[i].wallSeconds,
                    results[i].wallSeconds, results[i].cpuSeconds * 1000 / frames);
    }
    std::printf("  faster: %s skinning (the renderer's default is %s)\n",
                results[0].wallSeconds <= results[1].wallSeconds ? "cpu" : "shader",
                scene::defaultSkinningMode() == scene::SkinningMode::cpu ? "cpu" : "shader");
    return 0;
}
