// ctest-label: dance-screens
// The developer's scene viewer in a headless window: it loads the preset avatar, stages it
// on the floor when it appears, draws it live with its statistics, and a drag turns the camera.
#include "app/dance/screens/scene_view_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "app/dance/default_scene_view.h"
#include "app/dance/virtual_object.h"
#include "platform/dispatch/main_loop.h"
#include "platform/image/image.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/scene/scene_view.h"
#include "platform/ui/screens/window_scene.h"
#include "platform/ui/view/window.h"
#include "tests/support/scene_view_frames.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace std::chrono_literals;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

// How many pixels of the picture's middle column differ from the background, black.
int litPixelsInMiddleColumn(const platform::image::Image& picture) {
    int lit = 0;
    const int x = picture.width() / 2;
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t* p = &picture.pixels()[(size_t(y) * picture.width() + x) * 4];
        if (p[0] > 24 || p[1] > 24 || p[2] > 24) ++lit;
    }
    return lit;
}

}  // namespace

TEST(SceneViewController, ShowsThePresetAvatarOnTheFloorAndTheCameraTurns) {
    test::TempHome home;
    ui::HeadlessSurface surface;
    ui::WindowScene scene{surface.sharedWindow()};
    SceneViewController::Services services;
    services.preset = AvatarModel::preset("dorel_qubo_lie");
    ASSERT_TRUE(fs::exists(services.preset.bodyURL));
    auto screen = ui::ViewController::create<SceneViewController>(services);
    scene.setRootViewController(screen);

    auto framesAfter = [&](uint64_t frames) {
        return test::pumpMainUntil(
            [&] {
                surface.tick();
                return screen->sceneDisplay()->deliveredFrameCount() >= frames;
            },
            30s);
    };
    ASSERT_TRUE(framesAfter(3));
    EXPECT_EQ(screen->isStaged(), true);
    ASSERT_TRUE(screen->object());
    EXPECT_EQ(screen->object()->info().loadingStatus, VirtualObject::LoadingType::loaded);
    EXPECT_EQ(screen->object()->modelURL(), services.preset.bodyURL);
    // The scene view fills the window and draws at its pixel size.
    EXPECT_EQ(screen->sceneDisplay()->frame().size, (platform::Size{390, 844}));
    EXPECT_EQ(screen->sceneDisplay()->lastFramePixelSize(), (platform::Size{780, 1688}));
    EXPECT_NE(screen->statisticsLabel()->text().value_or("").find("frames"), std::string::npos);

    const std::vector<uint8_t> before = surface.render().pixels();
    const int litBefore = litPixelsInMiddleColumn(surface.render());
    EXPECT_GT(litBefore, 100) << "the avatar stands in the middle of the picture";
    fs::create_directories("screens");
    EXPECT_TRUE(surface.writePNG("screens/scene_viewer.png"));

    // The floor is on the stage, and the avatar on it; read on the stage's own thread.
    std::atomic<int> floorShown{-1};
    screen->sceneDisplay()->perform([stage = screen->sceneView(), &floorShown](auto&) {
        floorShown = stage->floorNode()->parent() != nullptr;
    });
    // Read once the change has run: frames under way when it came may be delivered before.
    ASSERT_TRUE(test::takeFramesUnderWay(*screen->sceneDisplay()));
    EXPECT_EQ(floorShown.load(), 1);

    // A quarter turn shows the avatar from the side: another picture.
    screen->orbitCamera(M_PI / 2, 1);
    ASSERT_TRUE(framesAfter(screen->sceneDisplay()->deliveredFrameCount() + 3));
    const std::vector<uint8_t> turned = surface.render().pixels();
    ASSERT_EQ(turned.size(), before.size());
    size_t differing = 0;
    for (size_t i = 0; i < turned.size(); i += 4) {
        if (std::abs(int(turned[i]) - int(before[i])) > 16) ++differing;
    }
    EXPECT_GT(differing, turned.size() / 4 / 100);
}
