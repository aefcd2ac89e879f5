// ctest-label: avatar-screens
// The avatar road's first screens in a real window: korvane runs on its own virtual X display
// (Xvfb) on a fresh home whose onboarding is done and whose settings name a video file of our
// rendered avatar as the camera. The test clicks the avatar tab, the create tile, the
// tutorial's button, our camera prompt and the shot button, as a user would with the mouse.
// Every wait is for something the app does (an analytics line, an output line, a window, a
// frame on the display), polled and bounded. Set KORVANE_UI_PNG_DIR to keep the screenshots.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "app/capture/photo_capture.h"
#include "app/capture/screens/camera_view.h"
#include "app/capture/screens/capture_views.h"
#include "app/capture/screens/create_avatar_view_controller.h"
#include "app/capture/screens/tutorial_view_controller.h"
#include "app/core/filer.h"
#include "app/ui/headings.h"
#include "app/ui/theme_button.h"
#include "korvane_build_info.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/folder_opener.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/screens/window_scene.h"
#include "tests/support/analytics_events.h"
#include "tests/support/avatar_camera_clip.h"
#include "tests/support/programs.h"
#include "tests/support/real_window.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_home.h"

using namespace korvane;
namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

// Where the user clicks, in window pixels (the window runs at one pixel a point).
struct Places {
    platform::Point tutorialButton;
    platform::Point cameraAccessButton;
    platform::Point shotButton;
    platform::Point retakeButton;
    platform::Point nextButton;
    platform::Point noCameraBackButton;
};

platform::Point centreOf(ui::View& view) {
    return view.convertPointTo(view.bounds().center(), nullptr);
}

// The screens laid out headless at the window's size, to read where their buttons are.
Places measurePlaces() {
    test::TempHome home;
    Places places;
    {
        ui::HeadlessSurface surface({.size = {390, 844}, .scale = 1});
        ui::WindowScene scene(surface.sharedWindow());
        auto tutorial = ui::ViewController::create<TutorialViewController>();
        scene.setRootViewController(
            ui::ViewController::create<DefaultNavigationController>(tutorial));
        surface.tick();
        surface.window().layoutIfNeeded();
        places.tutorialButton = centreOf(*tutorial->mainButton());
    }
    {
        ui::HeadlessSurface surface({.size = {390, 844}, .scale = 1});
        ui::WindowScene scene(surface.sharedWindow());
        CreateAvatarViewModel::Services services;
        services.accessChecker = AccessChecker::make(
            {[](AccessChecker::MediaType) { return AccessChecker::Status::notDetermined; },
             [](AccessChecker::MediaType, std::function<void(bool)>) {}, nullptr});
        services.detectFaces = VisionDetector::detectFaces;
        services.detectBodyPose = VisionDetector::detectBodyPose;
        auto capture = ui::ViewController::create<CreateAvatarViewController>(
            CreateAvatarViewController::Services{
                services, PhotoCapture::make(),
                std::make_shared<platform::system::RecordingFolderOpener>()});
        scene.setRootViewController(
            ui::ViewController::create<DefaultNavigationController>(capture));
        surface.tick();
        surface.window().layoutIfNeeded();
        places.cameraAccessButton =
            centreOf(*capture->accessPhotoAudioView()->cameraAccessButton());
        places.shotButton = centreOf(*capture->cameraVC()->cameraView()->shotButton());
        capture->cameraPreview()->setHidden(false);
        surface.window().layoutIfNeeded();
        places.retakeButton = centreOf(*capture->cameraPreview()->retakeButton());
        places.nextButton = centreOf(*capture->cameraPreview()->nextButton());
        capture->cameraPreview()->setHidden(true);
        capture->cameraVC()->cameraView()->noCameraView()->setHidden(false);
        surface.window().layoutIfNeeded();
        places.noCameraBackButton =
            centreOf(*capture->cameraVC()->cameraView()->noCameraView()->backButton());
    }
    platform::dispatch::main().drain();
    return places;
}

// The share of the picture's pixels in the box that have the film's wall colour.
double wallShare(const test::Picture& picture, int left, int top, int right, int bottom) {
    // The rendered wall: about (209, 204, 194); video coding moves it a little.
    return test::colourShare(picture, left, top, right, bottom, 0xd1ccc2, 14);
}

void keep(const std::optional<test::Picture>& picture, const char* name) {
    const char* folder = std::getenv("KORVANE_UI_PNG_DIR");
    if (folder && picture) (void)test::writePicture(*picture, fs::path(folder) / name);
}

// The screen at rest, kept for a person to look at; nothing is taken when nobody keeps it.
void keepSettled(test::WindowProgram& app, const char* name) {
    if (std::getenv("KORVANE_UI_PNG_DIR")) keep(app.settledScreenshot(), name);
}

}  // namespace

// The app on its own display, on a fresh home past onboarding whose settings name `camera` as
// the only camera, clicked by the mouse from the avatar tab to the capture's camera. With
// `acceptEveryPhoto` the capture takes each photo without checking it (the debug switch), so a
// test can walk all five steps with a film.
class AvatarRoadWindow {
  public:
    explicit AvatarRoadWindow(const nlohmann::json& camera, bool acceptEveryPhoto = false)
        : prepared_(prepareHome(camera, acceptEveryPhoto)) {}

    void click(double x, double y) { (void)app.click(int(x), int(y)); }

    // Clicks on until the app logs `event`; bounded.
    bool clickUntil(platform::Point at, const char* event) {
        return app.clickUntil(int(at.x), int(at.y),
                              [&] { return test::analyticsEventCount(event) > 0; });
    }

    // The avatar tab, the create tile, the tutorial's button and the camera prompt's.
    void openCapture(const Places& places) {
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.findWindow("Korvane")) << app.output();
        ASSERT_TRUE(test::waitUntil([] { return test::analyticsEventCount("app_start") > 0; }))
            << app.output();
        // The avatar tab: the middle of three tabs, above the home indicator's 34 points.
        ASSERT_TRUE(clickUntil({195, 844 - 34 - 24}, "avatars_viewed")) << app.clickReport() << "\n"
                                                                        << app.output();
        keepSettled(app, "avatar_window_tab.png");
        // The create tile, first in the grid below the bar (91 points) and its 16-point inset.
        ASSERT_TRUE(clickUntil({16 + 85, 91 + 16 + 117}, "tutorial_viewed"))
            << app.clickReport() << "\n"
            << app.output();
        // The tutorial's video shows the rendered avatar before its wall once the screen has
        // slid in and the first frame is decoded (the video plays on: the window never
        // settles).
        std::optional<test::Picture> tutorial;
        EXPECT_TRUE(test::waitUntil([&] {
            tutorial = app.screenshot();
            return tutorial && wallShare(*tutorial, 0, 100, 390, 600) > 0.3;
        })) << app.output();
        keep(tutorial, "avatar_window_tutorial.png");
        // Its button opens the capture, which first asks for the camera.
        ASSERT_TRUE(clickUntil(places.tutorialButton, "create_avatar_viewed"))
            << app.clickReport() << "\n"
            << app.output();
        keepSettled(app, "avatar_window_camera_prompt.png");
        ASSERT_TRUE(clickUntil(places.cameraAccessButton, "request_video_access"))
            << app.clickReport() << "\n"
            << app.output();
    }

  private:
    // The home is ready before the app starts (the members below start it).
    static bool prepareHome(const nlohmann::json& camera, bool acceptEveryPhoto) {
        const auto& folders = platform::storage::AppFolders::current();
        auto& defaults = platform::storage::UserDefaults::standard();
        EXPECT_TRUE(defaults.set("alreradyPastOnboarding", true));
        if (acceptEveryPhoto) {
            EXPECT_TRUE(defaults.set(CreateAvatarViewModel::debugEnableDefaultScanKey, true));
        }
        // The partner's service on a loopback port nobody listens on: a stored scan's upload
        // fails at once, and nothing leaves the machine.
        const nlohmann::json settings = {
            {"capture", {{"devices", nlohmann::json::array({camera})}}},
            {"partner",
             {{"productionHost", "http://127.0.0.1:1"},
              {"alternateHost", "http://127.0.0.1:1"},
              {"allowInsecureLoopback", true}}}};
        EXPECT_TRUE(platform::storage::createFolders(folders.config).ok());
        EXPECT_TRUE(
            platform::storage::writeAtomically(folders.config / "settings.json", settings.dump())
                .ok());
        return true;
    }
    bool prepared_;

  public:
    test::ScopedEnvironment scale{"KORVANE_WINDOW_SCALE", "1"};
    test::ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
    // Without a window manager SDL focuses its new window itself and drops a click it handles
    // within 10 ms of that focus; on a loaded machine the first click on the tab could be lost.
    test::ScopedEnvironment clickThrough{"SDL_MOUSE_FOCUS_CLICKTHROUGH", "1"};
    // Just larger than the window at one pixel a point: every screenshot reads the whole
    // screen before it cuts the window out.
    test::VirtualDisplay display{480, 900};
    test::WindowProgram app{display, {KORVANE_PROGRAM_PATH}};
};

TEST(AvatarWindow, TheTabLeadsThroughTheTutorialToTheFilmCameraAndAShot) {
    ASSERT_EQ(test::windowToolsProblem(), "");
    const Places places = measurePlaces();

    test::TempHome home;
    const auto film = fs::path(KORVANE_SOURCE_DIR) / "tests/data/capture/avatar_turning.mp4";
    AvatarRoadWindow window({{"id", "film"},
                             {"name", "Avatar film"},
                             {"source", "videoFile"},
                             {"path", film.string()},
                             {"position", "back"}});
    ASSERT_TRUE(window.display.ok()) << window.display.error();
    window.openCapture(places);
    if (HasFatalFailure()) return;
    auto& app = window.app;
    auto click = [&](double x, double y) { window.click(x, y); };

    // The camera screen shows the film: the wall fills the picture around the avatar.
    std::optional<test::Picture> camera;
    EXPECT_TRUE(test::waitUntil([&] {
        camera = app.screenshot();
        return camera && wallShare(*camera, 0, 150, 390, 600) > 0.4;
    })) << app.output();
    keep(camera, "avatar_window_camera.png");

    // A shot: the photo of whatever pose the film shows is checked and reviewed.
    click(places.shotButton.x, places.shotButton.y);
    ASSERT_TRUE(test::waitUntil([&] {
        return app.output().find("Photo for bodyFront") != std::string::npos;
    })) << app.output();
    keepSettled(app, "avatar_window_review.png");
    const bool accepted = app.output().find("Photo for bodyFront accepted") != std::string::npos;
    if (accepted) {
        // "Next" goes on to the back of the body.
        EXPECT_TRUE(test::waitUntil([&] {
            if (test::analyticsEventCount("create_avatar_pasted_step") > 0) return true;
            click(places.nextButton.x, places.nextButton.y);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return test::analyticsEventCount("create_avatar_pasted_step") > 0;
        })) << app.output();
    } else {
        // "Retake" gives the live camera back: a second shot is checked again.
        click(places.retakeButton.x, places.retakeButton.y);
        EXPECT_TRUE(test::waitUntil([&] {
            click(places.shotButton.x, places.shotButton.y);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto text = app.output();
            size_t checks = 0;
            for (size_t at = 0; (at = text.find("Photo for bodyFront", at)) != std::string::npos;
                 ++at)
                ++checks;
            return checks >= 2;
        })) << app.output();
    }
}

// A home whose camera settings name a device this machine does not have (no camera at all):
// once camera access is allowed the capture says there is no camera, the shutter is drawn
// dimmed, and the screen's button leads back out of the capture.
TEST(AvatarWindow, WithoutACameraTheCaptureSaysSoAndLeadsBack) {
    ASSERT_EQ(test::windowToolsProblem(), "");
    const Places places = measurePlaces();

    test::TempHome home;
    AvatarRoadWindow window(
        {{"id", "gone"}, {"source", "v4l2"}, {"path", "/dev/video-none"}, {"position", "back"}});
    ASSERT_TRUE(window.display.ok()) << window.display.error();
    window.openCapture(places);
    if (HasFatalFailure()) return;
    auto& app = window.app;

    ASSERT_TRUE(test::waitUntil([&] {
        return app.output().find("No camera: no usable capture device") != std::string::npos;
    })) << app.output();
    // The no-camera text lies over the picture and the shutter below it is dimmed: its white
    // ring shows at 40 %, not white.
    std::optional<test::Picture> shown;
    ASSERT_TRUE(test::waitUntil([&] {
        shown = app.settledScreenshot();
        if (!shown) return false;
        const uint8_t* back =
            shown->at(int(places.noCameraBackButton.x), int(places.noCameraBackButton.y));
        return back[2] > 200 && back[0] > 80;  // the button's violet
    })) << app.output();
    keep(shown, "avatar_window_no_camera.png");
    const uint8_t* shutter = shown->at(int(places.shotButton.x), int(places.shotButton.y));
    EXPECT_GT(shutter[0], 60);
    EXPECT_LT(shutter[0], 160) << "the disabled shutter is dimmed";

    window.click(places.noCameraBackButton.x, places.noCameraBackButton.y);
    EXPECT_TRUE(test::waitUntil([&] {
        return app.output().find("deinit CreateAvatarViewController") != std::string::npos;
    })) << app.output();
}

// How often `what` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& what) {
    size_t found = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++found;
    return found;
}

// The share of the tab bar's pixels between `left` and `right` (window pixels) in the selected
// tab's violet: the icon and title of the tab shown.
double selectedTint(const test::Picture& picture, int left, int right) {
    // The bar: 49 points above the home indicator's 34.
    return test::colourShare(picture, left, 844 - 34 - 49, right, 844 - 34, 0x7b61ff, 30);
}

// Screenshots until the window's strip from `top`, `height` pixels high, shows what `shows`
// looks for and is the same in two in a row, at most 50 of them; the last one taken. A
// screenshot that fails (the display busy) is taken again. Only the strip has to come to rest:
// elsewhere the window may never do (a new avatar's tile is busy, the camera's film plays on).
std::optional<test::Picture> stripAtRest(
    test::WindowProgram& app, int top, int height,
    const std::function<bool(const test::Picture&)>& shows = [](const test::Picture&) {
        return true;
    }) {
    auto strip = [&](const test::Picture& picture) {
        return test::cropPicture(picture, 0, top, 390, height).rgba;
    };
    std::optional<test::Picture> last;
    for (int attempt = 0; attempt < 50; ++attempt) {
        auto shot = app.screenshot();
        if (shot && (shot->width < 390 || shot->height < 844 || !shows(*shot))) shot.reset();
        if (shot && last && strip(*shot) == strip(*last)) return shot;
        if (shot) last = std::move(shot);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return last;
}

// The tab bar at rest: the capture has gone from over it and no tab is changing.
std::optional<test::Picture> tabBarAtRest(test::WindowProgram& app) {
    return stripAtRest(app, 844 - 34 - 49, 49);
}

// The whole capture walked with the film camera, each photo taken without its check, and the
// last "Next" double-clicked as a hurried user does: the first click stores the scan and the
// capture slides away; the second, 40 or 150 ms later, lands while it goes and must reach
// nothing. The avatar tab's screen is below, and its tab bar's Settings tab lies under "Next":
// the avatar tab stays the one shown, and one scan more is stored. One run of the app walks
// the capture twice, the second time opened again from the avatar list's create tile.
TEST(AvatarWindow, ADoubleClickOnTheLastNextOpensNothingBelow) {
    ASSERT_EQ(test::windowToolsProblem(), "");
    const Places places = measurePlaces();
    const int nextX = int(places.nextButton.x);
    const int nextY = int(places.nextButton.y);
    // "Next" lies over the Settings tab, the last of three.
    ASSERT_GT(nextX, 390 * 2 / 3);
    ASSERT_GT(nextY, 844 - 34 - 49);

    test::TempHome home;
    const auto film = fs::path(KORVANE_SOURCE_DIR) / "tests/data/capture/avatar_turning.mp4";
    AvatarRoadWindow window({{"id", "film"},
                             {"name", "Avatar film"},
                             {"source", "videoFile"},
                             {"path", film.string()},
                             {"position", "back"}},
                            true);
    ASSERT_TRUE(window.display.ok()) << window.display.error();
    window.openCapture(places);
    if (HasFatalFailure()) return;
    auto& app = window.app;

    size_t scansBefore = 0;
    for (const auto gap : {std::chrono::milliseconds(40), std::chrono::milliseconds(150)}) {
        SCOPED_TRACE(std::to_string(gap.count()) + " ms apart");
        if (gap.count() != 40) {
            // The capture again, from the create tile: the tutorial was passed and the camera
            // allowed, so the capture opens on the camera at once.
            const size_t opened = test::analyticsEventCount("create_avatar_viewed");
            ASSERT_TRUE(app.clickUntil(
                16 + 85, 91 + 16 + 117,
                [&] { return test::analyticsEventCount("create_avatar_viewed") > opened; }))
                << app.clickReport() << "\n"
                << app.output();
        }
        const size_t deinits = occurrences(app.output(), "deinit CreateAvatarViewController");

        const char* steps[] = {"bodyFront", "bodyBack", "faceFront", "faceProfile",
                               "faceProfileAlt"};
        for (size_t step = 0; step < std::size(steps); ++step) {
            SCOPED_TRACE(steps[step]);
            // The shutter (a countdown may run first), then the review of the photo taken.
            const std::string taken = std::string("Photo for ") + steps[step] + " accepted";
            const size_t takenBefore = occurrences(app.output(), taken);
            ASSERT_TRUE(app.clickUntil(
                int(places.shotButton.x), int(places.shotButton.y),
                [&] { return occurrences(app.output(), taken) > takenBefore; },
                std::chrono::seconds(15)))
                << app.clickReport() << "\n"
                << app.output();
            if (step + 1 == std::size(steps)) break;
            // "Next" goes on to the following step.
            const size_t passed = test::analyticsEventCount("create_avatar_pasted_step");
            ASSERT_TRUE(app.clickUntil(
                nextX, nextY,
                [&] { return test::analyticsEventCount("create_avatar_pasted_step") > passed; }))
                << app.clickReport() << "\n"
                << app.output();
        }
        // The last review at rest: its "Next" shows and takes the first click.
        ASSERT_TRUE(stripAtRest(app, nextY - 28, 56, [&](const test::Picture& picture) {
            // The button's violet around its white title.
            return test::colourShare(picture, nextX - 40, nextY - 12, nextX + 40, nextY + 12,
                                     0x7b61ff, 30) > 0.4;
        }));
        const size_t notTaken = app.clicksNotTaken();
        ASSERT_TRUE(app.doubleClick(nextX, nextY, gap));
        ASSERT_TRUE(test::waitUntil([&] {
            return occurrences(app.output(), "deinit CreateAvatarViewController") > deinits;
        })) << app.output();

        // The avatar list with its new avatar, the avatar tab still the one selected.
        const auto after = tabBarAtRest(app);
        ASSERT_TRUE(after);
        keep(after, gap.count() == 40 ? "avatar_window_after_double_click_40ms.png"
                                      : "avatar_window_after_double_click_150ms.png");
        EXPECT_GT(selectedTint(*after, 130, 260), 0.01) << "the avatar tab is not selected";
        EXPECT_LT(selectedTint(*after, 260, 390), 0.001) << "the Settings tab is selected";
        // The second click went nowhere: dropped while the capture slid away (the window says
        // so), or, when the main loop handled both clicks in one turn before the capture began
        // to go, taken by its "Next" again, which stores nothing more. One scan more either way.
        EXPECT_LE(app.clicksNotTaken(), notTaken + 1) << app.output();
        EXPECT_EQ(app.output().find("Avatar scan not stored"), std::string::npos) << app.output();
        size_t scans = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(documentsDirectory() / "scans", error))
            scans += entry.path().extension() == ".zip";
        EXPECT_EQ(scans, scansBefore + 1) << app.output();
        scansBefore = scans;
        EXPECT_TRUE(app.running()) << app.output();
    }
}
