// The scene view showing the staged preset avatar dancing at 330 x 186 points at 2x (660 x 372
// pixels, the preview's card), with the main loop taking its frames: prints the frames per
// second the main loop receives at the view's own pace (30 a second, the aim is at least 24)
// and with no pace at all, and how long the main loop's turns took meanwhile.
//
// Usage: scene_view [seconds] [dance]   (defaults: 5, korvane_groove)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/core/settings.h"
#include "app/dance/default_scene_view.h"
#include "bench_support.h"
#include "platform/dispatch/main_loop.h"
#include "platform/scene/model_import.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/storage/app_folders.h"
#include "platform/ui/scene/scene_view.h"
#include "platform/ui/view/window.h"

namespace fs = std::filesystem;
namespace scene = platform::scene;
using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    double framesPerSecond = 0;
    double longestTurnMs = 0;
};

// Shows the stage in a fresh view for `seconds` and counts the frames the main loop takes.
Run measure(DefaultSceneView& stage, double pace, double seconds) {
    auto window = std::make_shared<platform::ui::Window>(platform::Size{390, 844});
    platform::ui::SceneViewOptions options;
    options.framesPerSecond = pace;
    auto view =
        std::make_shared<platform::ui::SceneView>(platform::Rect{30, 300, 330, 186}, options);
    window->addSubview(view);
    view->setScene(stage.scene(), stage.pointOfView());
    auto& loop = platform::dispatch::main();
    // Warm-up: the renderer is made and the shaders compiled with the first frames.
    loop.runUntil([&] { return view->deliveredFrameCount() >= 5; }, std::chrono::seconds(60));
    const uint64_t first = view->deliveredFrameCount();
    const auto start = Clock::now();
    Run run;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        const auto turn = Clock::now();
        loop.runFor(std::chrono::milliseconds(4));
        run.longestTurnMs =
            std::max(run.longestTurnMs,
                     std::chrono::duration<double, std::milli>(Clock::now() - turn).count() - 4);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    run.framesPerSecond = double(view->deliveredFrameCount() - first) / elapsed;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5.0;
    const std::string danceName = argc > 2 ? argv[2] : "korvane_groove";
    bench::BenchHome home;
    bench::setUpAsTheWindowApp();
    auto avatar = bench::loadPresetAvatar();
    DefaultSceneView stage;
    if (auto status = stage.setObject(avatar, std::nullopt, {}); !status)
        bench::stop(status.error().describe());
    auto model = scene::ImportedModel::import(
        bench::extractDance(danceName, home.folder() / "dance"), {.joinIdenticalVertices = true});
    if (!model) bench::stop(model.error().describe());
    const auto dance = model->animationScene(danceName + "-1");
    if (!dance) bench::stop("the dance has no animation");
    VirtualObject::applySkeletalAnimation(*dance, "animation", scene::AnimationSettings::defaults(),
                                          stage.scene()->rootNode());

    std::printf("scene view: preset avatar dancing %s at 330 x 186 pt (660 x 372 px), %.0f s\n",
                danceName.c_str(), seconds);
    const Run paced = measure(stage, 30, seconds);
    std::printf(
        "  paced at 30/s   %6.1f frames/s taken by the main loop (aim >= 24), "
        "longest main-loop stall %.1f ms\n",
        paced.framesPerSecond, paced.longestTurnMs);
    const Run flat = measure(stage, 1000, seconds);
    std::printf(
        "  unpaced         %6.1f frames/s taken by the main loop, "
        "longest main-loop stall %.1f ms\n",
        flat.framesPerSecond, flat.longestTurnMs);
    return paced.framesPerSecond >= 24 ? 0 : 2;
}
