// The preview screen's live scene: the preset avatar staged by the dance pager (its stage,
// looping animation and loop-start events) over the centred card, rendered frame after frame
// at the scene view's size on a 390-point-wide screen (338 × 601 pt at 2×) with a clear
// background, while no production runs. Prints frames per second (wall clock): first the
// renderer alone, then the whole preview screen in a headless window (its scene view's own
// render thread at its pace of 30 a second, the main loop taking the frames and the window
// drawing itself at 30 a second, with each new frame). Run it on two cores to see the figure the
// preview is held to (≥ 24):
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
#include "app/screens/dances_preview_view_controller.h"
#include "app/screens/dances_preview_view_model.h"
#include "app/screens/preview_view_controller.h"
#include "app/screens/preview_view_model.h"
#include "platform/archive/zip_extractor.h"
#include "platform/dispatch/main_loop.h"
#include "platform/image/pixel_buffer.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/storage/app_folders.h"
#include "platform/ui/animation/clock.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/scene/scene_view.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/window_scene.h"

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

// The preview screen of `dance` with the preset avatar in a headless window, for `seconds`:
// the frames per second its scene view hands to the main loop.
double measureScreen(const ParsedDanceModel& parsed, double seconds) {
    namespace ui = platform::ui;
    DanceModel dance;
    dance.identifier = Uuid::random();
    dance.name = parsed.id;
    auto store = DataStore::make();
    store->itemDictionary = DataStore::ItemDictionary{{dance, parsed}};
    auto avatar = VirtualObject::make(platform::storage::AppFolders::current().resources /
                                      "dorel_qubo_lie.fbx");
    avatar->load();
    platform::reactive::Published<std::optional<AvatarModel>> selected{
        AvatarModel::preset("dorel_qubo_lie")};
    platform::reactive::Published<std::shared_ptr<VirtualObject>> node{avatar};
    PreviewViewModel::Services services;
    services.avatarModel = selected.publisher();
    services.virtualObject = node.publisher();
    services.dataStore = store;
    services.startProduction = [](VideoGenerationModel&) {};  // no production runs
    services.cancelProduction = [](VideoGenerationModel&) {};
    auto model = PreviewViewModel::make(
        dance, SelectionType<std::vector<DanceModel>>::main({dance}), {}, services);

    ui::HeadlessSurface surface({}, std::make_shared<ui::SteadyClock>());  // as on a screen
    ui::WindowScene scene(surface.sharedWindow());
    auto screen =
        ui::ViewController::create<PreviewViewController>(model, PreviewViewController::Screens{});
    scene.setRootViewController(ui::ViewController::create<ui::NavigationController>(screen));
    auto& loop = platform::dispatch::main();
    const auto& view = *screen->dancePreviewVC()->sceneView();
    auto turnFor = [&](double duration) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(duration);
        while (std::chrono::steady_clock::now() < end) {
            surface.tick();
            (void)surface.render();
            loop.runFor(std::chrono::milliseconds(33));
        }
    };
    const auto warmUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (view.deliveredFrameCount() < 5 && std::chrono::steady_clock::now() < warmUp)
        turnFor(0.1);
    const uint64_t first = view.deliveredFrameCount();
    const auto start = std::chrono::steady_clock::now();
    turnFor(seconds);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(view.deliveredFrameCount() - first) / elapsed;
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
    parsed.soundUrl = platform::storage::AppFolders::current().resources /
                      "storage/animations/_v1_0_0/sound" / (danceName + ".mp4");
    const double screen = measureScreen(parsed, 5);
    std::printf("preview screen: the scene view over the centred card, window drawn at 30/s\n");
    std::printf("  %6.1f frames/s taken by the main loop over 5 s (paced at 30/s; needs >= 24)\n",
                screen);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
