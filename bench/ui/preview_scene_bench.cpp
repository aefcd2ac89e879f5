// The preview screen's live scene: the preset avatar staged by the dance pager (its stage,
// looping animation and loop-start events) over the centred card, rendered frame after frame
// at the scene view's size on a 390-point-wide screen (338 × 601 pt at 2×) with a clear
// background, while no production runs. Prints frames per second (wall clock). Run it on
// two cores to see the figure the preview is held to (≥ 24):
//
//   taskset -c 0,1 env LP_NUM_THREADS=2 build/bench/programs/preview_scene [frames] [dance]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/core/settings.h"
#include "app/dance/dance_model.h"
#include "app/dance/data_store.h"
#include "app/dance/default_scene_view.h"
#include "app/dance/virtual_object.h"
#include "app/screens/dance_scene_stage.h"
#include "app/screens/dances_preview_view_model.h"
#include "platform/archive/zip_extractor.h"
#include "platform/dispatch/main_loop.h"
#include "platform/image/pixel_buffer.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/storage/app_folders.h"

namespace fs = std::filesystem;
namespace scene = platform::scene;
using namespace korvane;

namespace {

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "preview_scene: %s\n", message.c_str());
    std::exit(1);
}

fs::path extractDance(const std::string& name, const fs::path& folder) {
    const auto archive = platform::storage::AppFolders::current().resources /
                         "storage/animations/_v1_0_0/animation_password_zip" / (name + ".zip");
    platform::archive::ExtractOptions options;
    options.password = Settings::shared().text("/catalogue/animationArchivePassword");
    if (auto status = platform::archive::extractZip(archive, folder, options); !status)
        stop("cannot extract " + archive.string() + ": " + status.error().describe());
    return folder / (name + ".fbx");
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 240;
    const std::string danceName = argc > 2 ? argv[2] : "korvane_groove";
    platform::dispatch::main();  // this thread is the main loop's
    scene::prepareProcessForRendering();
    const fs::path home =
        fs::temp_directory_path() / ("korvane-bench-" + std::to_string(::getpid()));
    ::setenv("KORVANE_HOME", home.c_str(), 1);
    platform::storage::AppFolders::reset();
    Settings::shared().merge({{"scene", {{"retargetPauseMilliseconds", 0}}}});

    // The pager's model with its scene, and the stage the scene view shows.
    ParsedDanceModel parsed;
    parsed.id = danceName;
    parsed.animationURL = extractDance(danceName, home / "dance");
    auto avatar = VirtualObject::make(platform::storage::AppFolders::current().resources /
                                      "dorel_qubo_lie.fbx");
    DanceModel dance;
    dance.identifier = Uuid::random();
    dance.name = danceName;
    auto pager = DancesPreviewViewModel::make({dance}, std::nullopt, DataStore::make(), {});
    PreparedScene prepared{parsed, avatar};
    pager->preparedScene = prepared;
    auto sceneView = std::make_shared<DefaultSceneView>();
    sceneView->setEnableFloor(true);
    auto stage = DanceSceneStage::make(sceneView, pager);
    sceneView->updateFloor();
    if (auto staged = stage->stage(prepared); !staged) stop(staged.error().describe());

    // 390-point screen: the scene view is (390 − 52) wide and 16:9 tall, drawn at 2×.
    const double widthPoints = 390 - 52;
    const int width = int(widthPoints * 2);
    const int height = int(widthPoints * 16 / 9 * 2);
    auto renderer = scene::OffscreenRenderer::create({width, height});
    if (!renderer) stop(renderer.error().describe());
    auto rgba =
        platform::image::PixelBuffer::create(width, height, platform::image::PixelFormat::rgba32);
    const auto start = std::chrono::steady_clock::now();
    auto renderAt = [&](double time) {
        auto status = (*renderer)->render(*sceneView->scene(), sceneView->pointOfView(), time,
                                          platform::Color::clear(), *rgba);
        if (!status) stop(status.error().describe());
        platform::dispatch::main().drain();  // the loop's other work, as on screen
    };
    for (int frame = 0; frame < 5; ++frame) renderAt(frame / 30.0);
    const auto measured = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        renderAt(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - measured).count();
    std::printf("preview scene: preset avatar dancing %s at %d x %d px (338 x 601 pt at 2x)\n",
                danceName.c_str(), width, height);
    std::printf("  %6.1f frames/s over %d frames (%.2f s); the preview needs >= 24\n",
                frames / seconds, frames, seconds);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
