// The preview screen's live scene: the preset avatar staged by the dance pager (its stage,
// looping animation and loop-start events) over the centred card of a 390-point-wide screen
// (the scene view is 338 × 601 pt at 2×). Prints, first, the frames per second of the
// renderer alone at the scene view's size, then the whole preview screen for a few seconds,
// twice: with no production running, then while the production the screen starts ahead (as
// the app does) runs beside it, with the production's frames a second meanwhile and the
// ratio of the preview's frames a second with it to those alone (the peer of the same run).
// The screen: the scene view's own render thread at its pace of 30 a second, the main loop
// taking its frames and the window drawing itself whenever something changed. With a
// display (DISPLAY, e.g. under xvfb-run) the screen runs in a real window and the frames are
// presented; without one in a headless window, which composes but presents nothing. For the
// screen it prints where a frame's time went (wall and CPU milliseconds a frame of each
// stage: scene render with its draw wait and read-back, the frame's upload into the UI
// layer, the window's compositing, its present; with the production, its stages too), the
// CPU each thread used a frame, and the load average. Run it on two cores to see the figure
// the preview is held to (≥ 24 frames a second, with its production too):
//
//   taskset -c 0,1 env LP_NUM_THREADS=2 SDL_AUDIODRIVER=dummy
//       xvfb-run -a -s "-screen 0 1280x1800x24"
//       build/bench/programs/preview_scene [frames] [dance] [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/core/settings.h"
#include "app/dance/dance_model.h"
#include "app/dance/data_store.h"
#include "app/dance/default_scene_view.h"
#include "app/dance/video_generation_model.h"
#include "app/dance/virtual_object.h"
#include "app/screens/dance_scene_stage.h"
#include "app/screens/dances_preview_view_controller.h"
#include "app/screens/dances_preview_view_model.h"
#include "app/screens/preview_view_controller.h"
#include "app/screens/preview_view_model.h"
#include "bench_support.h"
#include "platform/dispatch/main_loop.h"
#include "platform/image/pixel_buffer.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/storage/app_folders.h"
#include "platform/ui/scene/scene_view.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/window_scene.h"

namespace fs = std::filesystem;
namespace scene = platform::scene;
namespace ui = platform::ui;
using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The renderer alone at the scene view's pixel size, `frames` frames one after the other.
void measureRenderer(const ParsedDanceModel& parsed, int frames) {
    DanceModel dance;
    dance.identifier = Uuid::random();
    dance.name = parsed.id;
    auto pager = DancesPreviewViewModel::make({dance}, std::nullopt, DataStore::make(), {});
    PreparedScene prepared{parsed, bench::loadPresetAvatar()};
    pager->preparedScene = prepared;
    auto sceneView = std::make_shared<DefaultSceneView>();
    sceneView->setEnableFloor(true);
    auto stage = DanceSceneStage::make(sceneView, pager);
    sceneView->updateFloor();
    if (auto staged = stage->stage(prepared); !staged) bench::stop(staged.error().describe());

    // 390-point screen: the scene view is (390 − 52) wide and 16:9 tall, drawn at 2×.
    const double widthPoints = 390 - 2 * DancesPreviewViewController::sideInset;
    const int width = int(widthPoints * 2);
    const int height = int(widthPoints * 16 / 9 * 2);
    auto renderer = scene::OffscreenRenderer::create({width, height});
    if (!renderer) bench::stop(renderer.error().describe());
    auto rgba =
        platform::image::PixelBuffer::create(width, height, platform::image::PixelFormat::rgba32);
    const auto start = Clock::now();
    auto renderAt = [&](double time) {
        auto status = (*renderer)->render(*sceneView->scene(), sceneView->pointOfView(), time,
                                          platform::Color::clear(), *rgba);
        if (!status) bench::stop(status.error().describe());
        platform::dispatch::main().drain();  // the loop's other work, as on screen
    };
    for (int frame = 0; frame < 5; ++frame) renderAt(frame / 30.0);
    const auto measured = Clock::now();
    const double cpuBefore = bench::processCpuSeconds();
    for (int frame = 0; frame < frames; ++frame) renderAt(secondsSince(start));
    const double seconds = secondsSince(measured);
    const double cpu = bench::processCpuSeconds() - cpuBefore;
    std::printf("renderer alone: preset avatar dancing %s at %d x %d px\n", parsed.id.c_str(),
                width, height);
    std::printf("  %6.1f frames/s over %d frames (%.2f s), %.1f ms CPU a frame\n", frames / seconds,
                frames, seconds, cpu * 1000 / frames);
}

// The preview screen of `dance` with the preset avatar, for `seconds`: the frames per second
// its scene view hands to the main loop, and where their time went. With `production`, the
// screen starts the dance's production ahead as the app does, and the seconds end early when
// the production does; it prints the production's frames a second meanwhile.
double measureScreen(const ParsedDanceModel& parsed, double seconds, bool production) {
    DanceModel dance;
    dance.identifier = Uuid::random();
    dance.name = parsed.id;
    auto store = DataStore::make();
    store->itemDictionary = DataStore::ItemDictionary{{dance, parsed}};
    platform::reactive::Published<std::optional<AvatarModel>> selected{
        AvatarModel::preset("dorel_qubo_lie")};
    platform::reactive::Published<std::shared_ptr<VirtualObject>> node{bench::loadPresetAvatar()};
    PreviewViewModel::Services services;
    services.avatarModel = selected.publisher();
    services.virtualObject = node.publisher();
    services.dataStore = store;
    if (!production) {
        services.startProduction = [](VideoGenerationModel&) {};  // no production runs
        services.cancelProduction = [](VideoGenerationModel&) {};
    }
    auto model = PreviewViewModel::make(
        dance, SelectionType<std::vector<DanceModel>>::main({dance}), {}, services);

    bench::Screen screen;
    ui::WindowScene windowScene(screen.window());
    auto preview =
        ui::ViewController::create<PreviewViewController>(model, PreviewViewController::Screens{});
    windowScene.setRootViewController(
        ui::ViewController::create<ui::NavigationController>(preview));
    const auto& view = *preview->dancePreviewVC()->sceneView();
    // Warm-up: the renderer is made and its shaders compiled with the first frames.
    screen.runUntil([&] { return view.deliveredFrameCount() >= 10; }, 120);

    auto running = model->videoGenerationModelOfCurrentPreparedScene();
    if (production && !running) bench::stop("the preview started no production");
    auto ended = [&] { return running && running->isFinished.get(); };
    const double progressBefore = running ? running->currentProgress.get() : 0.0;

    const uint64_t first = view.deliveredFrameCount();
    const auto stagesBefore = bench::stageTotals();
    const auto threadsBefore = bench::threadCpuTimes();
    const double cpuBefore = bench::processCpuSeconds();
    const auto start = Clock::now();
    screen.runUntil(ended, seconds);
    const double elapsed = secondsSince(start);
    const double cpu = bench::processCpuSeconds() - cpuBefore;
    const auto threadsAfter = bench::threadCpuTimes();
    const auto stagesAfter = bench::stageTotals();
    const uint64_t frames = view.deliveredFrameCount() - first;
    const double rate = double(frames) / elapsed;

    std::printf("preview screen: the scene view over the centred card, in a %s window, %s\n",
                screen.presents() ? "real (presented)" : "headless (not presented)",
                production ? "while the production it started runs" : "no production running");
    std::printf(
        "  %6.1f frames/s taken by the main loop over %.1f s (paced at 30/s; needs >= 24)\n", rate,
        elapsed);
    std::printf("  load average %s; %.1f ms CPU a frame, %.0f%% of one core\n",
                bench::loadAverage().c_str(), frames ? cpu * 1000 / double(frames) : 0.0,
                cpu * 100 / elapsed);
    std::printf("  stages a frame:\n");
    bench::printStages(stagesBefore, stagesAfter, frames);
    std::printf("  threads a frame:\n");
    bench::printThreadCpu(threadsBefore, threadsAfter, cpu, frames);
    if (running) {
        // The production's renderers time each frame they draw as "render".
        auto drawn = [](const std::map<std::string, bench::StageTotals>& totals) {
            auto found = totals.find("render");
            return found == totals.end() ? 0L : found->second.count;
        };
        std::printf("  the production meanwhile: %.1f frames/s drawn, progress %.2f -> %.2f%s\n",
                    double(drawn(stagesAfter) - drawn(stagesBefore)) / elapsed, progressBefore,
                    running->currentProgress.get(), ended() ? " (ended)" : "");
        // The screen goes; the production it started is cancelled and winds down first.
        running->cancel();
        screen.runUntil([&] { return running->operationQueue().operationCount() == 0; }, 60);
    }
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    bench::startStageTimings();
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 240;
    const std::string danceName = argc > 2 ? argv[2] : "korvane_groove";
    const double seconds = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 5.0;
    bench::BenchHome home;
    bench::setUpAsTheWindowApp();

    ParsedDanceModel parsed;
    parsed.id = danceName;
    parsed.animationURL = bench::extractDance(danceName, home.folder() / "dance");
    parsed.soundUrl = platform::storage::AppFolders::current().resources /
                      "storage/animations/_v1_0_0/sound" / (danceName + ".mp4");
    measureRenderer(parsed, frames);
    const std::string loadBefore = bench::loadAverage();
    const double alone = measureScreen(parsed, seconds, false);
    const double beside = measureScreen(parsed, seconds, true);
    std::printf("preview with its production / preview alone: %.2f (%.1f / %.1f frames/s)\n",
                alone > 0 ? beside / alone : 0.0, beside, alone);
    std::printf("load average (1 min): before %s, after %s\n", loadBefore.c_str(),
                bench::loadAverage().c_str());
    return 0;
}
