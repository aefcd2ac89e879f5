// ctest-label: dance-screens
#include "app/screens/share_view_controller.h"

#include <gtest/gtest.h>

#include "app/composition/from_registry.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/screens/share_view_model.h"
#include "app/ui/sound_control_view.h"
#include "app/ui/theme_button.h"
#include "app/ui/video_view_controller.h"
#include "platform/cloud/analytics_services.h"
#include "platform/dispatch/main_loop.h"
#include "platform/media/photo_library.h"
#include "platform/storage/app_folders.h"
#include "platform/system/folder_opener.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/host/pasteboard.h"
#include "platform/ui/media/player.h"
#include "platform/ui/screens/alert_controller.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/tab_bar_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "platform/ui/view/window.h"
#include "screens_test_support.h"
#include "tests/support/temp_home.h"

using namespace korvane;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

// A share screen pushed over a tab bar in a headless window, as the app shows it.
struct ShareStage {
    explicit ShareStage(ShareViewModel::Services services,
                        ShareViewController::Services screenServices =
                            fromRegistry<ShareViewController::Services>(),
                        ui::SurfaceOptions options = {},
                        std::shared_ptr<ui::ViewController> tabs =
                            ui::ViewController::create<ui::TabBarController>())
        : surface(options) {
        navigation = ui::ViewController::create<ui::NavigationController>(std::move(tabs));
        scene.setRootViewController(navigation);
        surface.tick();
        model = ShareViewModel::make({}, std::move(services));
        screen = ui::ViewController::create<ShareViewController>(model, std::move(screenServices));
        navigation->pushViewController(screen, false);
    }
    void run(double seconds) { test::runWindow(surface, seconds); }

    ui::HeadlessSurface surface;
    ui::WindowScene scene{surface.sharedWindow()};
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ShareViewModel> model;
    std::shared_ptr<ShareViewController> screen;
};

}  // namespace

// The share screen over the main tab bar: it saves the movie on arrival into the Videos
// folder, slides in the saved confirmation, and its close returns to the tab bar.
TEST(ShareScreen, SavesOnArrivalShowsItAndClosesBackToTheTabBar) {
    test::TempHome home;
    const fs::path movie = platform::storage::AppFolders::current().resources /
                           "storage/animations/_v1_0_0/preview/korvane_groove.mp4";
    ASSERT_TRUE(fs::exists(movie));

    ShareViewModel::Services services = fromRegistry<ShareViewModel::Services>();
    services.movie = movie;
    auto tabs = ui::ViewController::create<DefaultTabBarController>(
        std::vector<std::shared_ptr<const TabFactory>>{});
    ShareStage stage(services, fromRegistry<ShareViewController::Services>(), {}, tabs);
    auto& [surface, scene, navigation, model, screen] = stage;
    auto run = [&](double seconds) { stage.run(seconds); };
    run(0.2);
    ASSERT_TRUE(test::pumpMainUntil([&] { return model->isSaved.get(); }));
    run(0.5);

    EXPECT_TRUE(screen->shareCommandView()->isShowingSaved());
    // The panel keeps to the bottom, inside the safe area.
    const auto panel = screen->shareCommandView()->frame();
    EXPECT_EQ(panel.size.height, 48);
    EXPECT_EQ(panel.origin.y + panel.size.height,
              844 - surface.window().safeAreaInsets().bottom - 8);
    // The share button has moved to the right half, the confirmation spans the panel.
    const auto button = screen->shareCommandView()->shareButton()->frame();
    EXPECT_EQ(button.origin.x, panel.size.width / 2);
    EXPECT_EQ(screen->shareCommandView()->successSavedView()->frame().size.width, panel.size.width);
    auto videos = platform::media::PhotoLibrary::standard().videos();
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(fs::file_size(videos[0]), fs::file_size(movie));
    EXPECT_TRUE(model->viewIsAppeared.get());
    EXPECT_EQ(screen->videoVC()->mainURL, movie);
    EXPECT_FALSE(screen->videoVC()->isStopped);
    EXPECT_TRUE(navigation->isNavigationBarHidden());

    // For a person to look at, once the movie shows: build/screens/share.png.
    ASSERT_TRUE(test::pumpMainWhileAdvancing(
        [&] {
            surface.advance(1.0 / 30);
            const auto& player = screen->videoVC()->mainPlayer;
            return player && player->frameCount() > 2;
        },
        [&] { return test::playerProgress(screen->videoVC()->mainPlayer); }));
    fs::create_directories("screens");
    EXPECT_TRUE(surface.writePNG("screens/share.png"));

    screen->tapClose();
    run(0.6);
    EXPECT_EQ(navigation->topViewController(), tabs);
}

// The panel and the video follow the bottom safe area of the window they are shown in: with
// one the video's corners are rounded and the panel is bare, without one the corners are
// square and the blur shows around the buttons with a 12-point margin.
TEST(ShareScreen, ThePanelAndTheVideoFollowTheWindowsBottomSafeArea) {
    struct Case {
        double bottomInset;
        double panelHeight;
        bool blur;
        double corner;
    };
    for (const Case& c : {Case{34, 48, false, 24}, Case{0, 72, true, 0}}) {
        SCOPED_TRACE(c.bottomInset);
        test::TempHome home;
        ui::SurfaceOptions options;
        options.safeAreaInsets = {20, 0, c.bottomInset, 0};
        ShareViewModel::Services services = fromRegistry<ShareViewModel::Services>();
        services.movie = home.root() / "missing.mp4";
        ShareStage stage(services, fromRegistry<ShareViewController::Services>(), options);
        stage.run(10 / 30.0);
        const auto& screen = stage.screen;
        const auto panel = screen->shareCommandView()->frame();
        EXPECT_EQ(panel.size.height, c.panelHeight);
        EXPECT_EQ(panel.origin.y + panel.size.height, 844 - c.bottomInset - 8);
        EXPECT_EQ(screen->shareCommandView()->isBlurShown(), c.blur);
        EXPECT_EQ(screen->contentView()->videoView()->cornerRadius(), c.corner);
        EXPECT_EQ(screen->contentView()->videoView()->frame().size.width, 390);
    }
}

// A tap anywhere on the video toggles the sound: the player follows, the control shows the
// new state's icon and flashes it (in over 0.3 s, out over the next 0.3 s), and the click is
// logged with the new choice.
TEST(ShareScreen, ATapOnTheVideoTogglesTheSoundAndFlashesTheNewIcon) {
    test::TempHome home;
    std::vector<bool> clicks;
    ShareViewModel::Services services;
    services.movie = platform::storage::AppFolders::current().resources /
                     "storage/animations/_v1_0_0/preview/korvane_groove.mp4";
    services.log = [&](PeAnalytics::Event event, const PeAnalytics::Properties& properties) {
        if (event == PeAnalytics::Event::sound_button_clicked)
            clicks.push_back(std::get<bool>(properties.at(PeAnalytics::PropertyKey::status)));
    };
    ShareStage stage(services, ShareViewController::Services{});  // no opener, no pasteboard
    auto& [surface, scene, navigation, model, screen] = stage;
    auto run = [&](double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
            surface.advance(1.0 / 60);
            platform::dispatch::main().drain();
        }
    };
    run(0.2);
    const auto& sound = screen->contentView()->soundView();
    const auto& disc = sound->blurView();
    // Visible, with the sound on: the playing icon, the disc out of sight.
    ASSERT_TRUE(model->viewIsAppeared.get());
    EXPECT_FALSE(model->isVideoMuted.get());
    EXPECT_FALSE(sound->isVideoMuted());
    EXPECT_EQ(sound->imageView()->image(), ui::namedImage("picVolumeButtonOn"));
    EXPECT_FLOAT_EQ(disc->presented().alpha, 0);

    struct Step {
        bool muted;
        const char* icon;
    };
    const auto& video = screen->contentView()->videoView();
    for (const Step& step : {Step{true, "picVolumeButtonOff"}, Step{false, "picVolumeButtonOn"}}) {
        SCOPED_TRACE(step.icon);
        // Off the centre of the video: the control covers all of it.
        const auto at = video->convertPointTo({60, 200}, nullptr);
        surface.window().sendTouch(1, ui::TouchPhase::began, at);
        surface.window().sendTouch(1, ui::TouchPhase::ended, at);
        run(0.05);
        EXPECT_EQ(model->isVideoMuted.get(), step.muted);
        EXPECT_EQ(sound->isVideoMuted(), step.muted);
        EXPECT_EQ(sound->imageView()->image(), ui::namedImage(step.icon));
        EXPECT_EQ(screen->videoVC()->isMainMuted, step.muted);
        if (const auto& player = screen->videoVC()->mainPlayer) {
            EXPECT_EQ(player->isMuted(), step.muted);
        }
        // The flash, frame by frame: up to full strength and gone again about 0.6 s later.
        double peak = 0, shown = 0;
        for (int frame = 0; frame < 60; ++frame) {
            run(1.0 / 60);
            const double alpha = disc->presented().alpha;
            peak = std::max(peak, alpha);
            if (alpha > 0) shown += 1.0 / 60;
        }
        EXPECT_GT(peak, 0.95);
        EXPECT_NEAR(shown, 0.6, 0.1);
        EXPECT_FLOAT_EQ(disc->presented().alpha, 0);
    }
    EXPECT_EQ(clicks, (std::vector<bool>{true, false}));
}

namespace {

// The view with the accessibility id below `root`, depth first.
ui::View* findById(ui::View& root, const std::string& id) {
    if (root.accessibilityIdentifier() == id) return &root;
    for (const auto& child : root.subviews())
        if (auto* found = findById(*child, id)) return found;
    return nullptr;
}

}  // namespace

// The share button offers the share panel over the screen for the copy saved in the Videos
// folder (the movie in the caches is replaced by the next production); its activities go
// through the opener and pasteboard the screen was given, each logs end_sharing with its id,
// and a completed "Save to Videos" shows the "savedToCamera" alert once the panel has gone.
TEST(ShareScreen, TheSharePanelUsesTheScreensServicesAndLogsEachOutcome) {
    test::TempHome home;
    auto analytics = std::make_shared<platform::cloud::MemorySink>();
    platform::cloud::Analytics::shared().setSink(analytics);
    struct BackToTheFile {
        ~BackToTheFile() { platform::cloud::Analytics::shared().setSink(nullptr); }
    } restoreSink;
    const fs::path movie = home.root() / "records/video.mp4";
    fs::create_directories(movie.parent_path());
    fs::copy_file(platform::storage::AppFolders::current().resources /
                      "storage/animations/_v1_0_0/preview/korvane_groove.mp4",
                  movie);
    ShareViewModel::Services services = fromRegistry<ShareViewModel::Services>();
    services.movie = movie;
    ShareViewController::Services screenServices;
    auto opener = std::make_shared<platform::system::RecordingFolderOpener>();
    auto pasteboard = std::make_shared<ui::MemoryPasteboard>();
    screenServices.folderOpener = opener;
    screenServices.pasteboard = pasteboard;
    ShareStage stage(services, screenServices);
    auto& [surface, scene, navigation, model, screen] = stage;
    auto run = [&](double seconds) { stage.run(seconds); };
    auto tap = [&](ui::View& view) {
        const auto at = view.convertPointTo(view.bounds().center(), nullptr);
        surface.window().sendTouch(1, ui::TouchPhase::began, at);
        surface.window().sendTouch(1, ui::TouchPhase::ended, at);
        run(0.05);
    };
    ASSERT_TRUE(test::pumpMainUntil([&] { return model->isSaved.get(); }));
    run(0.5);
    const auto library = platform::media::PhotoLibrary::standard().videos();
    ASSERT_EQ(library.size(), 1u);
    const fs::path savedCopy = library.front();
    EXPECT_EQ(model->sharedFile(), savedCopy);
    auto endSharing = [&] {
        std::vector<nlohmann::json> found;
        for (const auto& record : analytics->records("event"))
            if (record.value("name", "") == "end_sharing") found.push_back(record["parameters"]);
        return found;
    };

    struct Case {
        const char* activity;
        bool alert;
    };
    for (const Case& c : {Case{"open-folder", false}, Case{"copy-file-path", false},
                          Case{"save-to-videos", true}}) {
        SCOPED_TRACE(c.activity);
        tap(*screen->shareCommandView()->shareButton());
        run(0.4);  // the panel slides up
        auto* button = findById(surface.window(), c.activity);
        ASSERT_TRUE(button);
        const size_t before = endSharing().size();
        tap(*button);
        // Saving answers from the library's queue; then the panel slides away.
        ASSERT_TRUE(test::pumpMainUntil([&] {
            run(1.0 / 30);
            return endSharing().size() > before;
        }));
        run(0.5);
        EXPECT_FALSE(findById(surface.window(), c.activity));
        ASSERT_FALSE(endSharing().empty());
        const auto logged = endSharing().back();
        EXPECT_EQ(logged["status"], true);
        EXPECT_EQ(logged["shareType"], c.activity);
        auto alert =
            std::dynamic_pointer_cast<ui::AlertController>(screen->presentedViewController());
        EXPECT_EQ(alert != nullptr, c.alert);
        if (alert) {
            EXPECT_EQ(alert->alertTitle(), platform::system::localized("savedToCamera"));
            alert->tapAction(0);
            run(0.5);
            EXPECT_FALSE(screen->presentedViewController());
        }
    }
    EXPECT_EQ(endSharing().size(), 3u);
    ASSERT_EQ(opener->calls().calls().size(), 1u);
    EXPECT_EQ(opener->calls().calls()[0].detail, savedCopy.parent_path().string());
    EXPECT_EQ(pasteboard->string(), savedCopy.string());
    EXPECT_EQ(platform::media::PhotoLibrary::standard().videos().size(), 2u);
}

namespace {

// The screen the share screen is pushed from hides the navigation bar while it shows, and
// shows it again as it leaves, as the processing screen does.
class BarlessScreen : public ui::ViewController {
  protected:
    void viewWillAppear(bool animated) override {
        ui::ViewController::viewWillAppear(animated);
        if (auto* navigation = navigationController())
            navigation->setNavigationBarHidden(true, animated);
    }
    void viewWillDisappear(bool animated) override {
        ui::ViewController::viewWillDisappear(animated);
        if (auto* navigation = navigationController())
            navigation->setNavigationBarHidden(false, animated);
    }
};

// Where the window draws `view` this frame, in its superview's coordinates.
platform::Rect drawnFrame(const ui::View& view) {
    const auto& drawn = view.presented();
    return {drawn.center.x - drawn.bounds.width() / 2, drawn.center.y - drawn.bounds.height() / 2,
            drawn.bounds.width(), drawn.bounds.height()};
}

}  // namespace

// The share screen slides in already laid out: on every frame of its push the video, the
// close button and the panel are drawn at the size and place they keep once it has arrived.
TEST(ShareScreen, ItSlidesInAtItsFinalLayout) {
    test::TempHome home;
    ShareViewModel::Services services = fromRegistry<ShareViewModel::Services>();
    services.movie = home.root() / "missing.mp4";  // no save, so no saved confirmation slides
    ui::HeadlessSurface surface;
    ui::WindowScene scene{surface.sharedWindow()};
    auto navigation = ui::ViewController::create<ui::NavigationController>(
        ui::ViewController::create<ui::TabBarController>());
    scene.setRootViewController(navigation);
    surface.tick();
    navigation->pushViewController(ui::ViewController::create<BarlessScreen>(), false);
    test::runWindow(surface, 0.2);

    auto screen = ui::ViewController::create<ShareViewController>(
        ShareViewModel::make({}, services), fromRegistry<ShareViewController::Services>());
    navigation->pushViewController(screen, true);
    const auto& panel = screen->shareCommandView();
    const std::vector<std::pair<const char*, ui::ViewPtr>> parts = {
        {"content", screen->contentView()},
        {"video", screen->contentView()->videoView()},
        {"player", screen->videoVC()->view()},
        {"close", screen->closeButton()},
        {"panel", panel},
        {"share button", panel->shareButton()},
        {"saved", panel->successSavedView()},
    };
    std::vector<std::vector<platform::Rect>> frames;
    double slideAtPicture = 0;
    for (int frame = 0; frame < 18; ++frame) {
        std::vector<platform::Rect> drawn;
        for (const auto& part : parts) drawn.push_back(drawnFrame(*part.second));
        frames.push_back(std::move(drawn));
        // For a person to look at: build/screens/share-push.png, a third of the way in.
        if (frame == 6) {
            slideAtPicture = screen->view()->presented().transform.tx;
            fs::create_directories("screens");
            EXPECT_TRUE(surface.writePNG("screens/share-push.png"));
        }
        surface.advance(1.0 / 60);
        platform::dispatch::main().drain();
    }
    test::runWindow(surface, 0.5);
    ASSERT_EQ(navigation->topViewController(), screen);
    // The picture was taken on the way in.
    EXPECT_GT(slideAtPicture, 0);
    EXPECT_LT(slideAtPicture, 390);
    // At rest: the video as wide as the window at the movie's shape, the panel on the bottom.
    EXPECT_EQ(drawnFrame(*screen->contentView()->videoView()).size.width, 390);
    EXPECT_NEAR(drawnFrame(*screen->contentView()->videoView()).size.height, 390 * 1280 / 720.0,
                0.01);
    EXPECT_EQ(drawnFrame(*panel), (platform::Rect{12, 844 - 34 - 8 - 48, 366, 48}));
    for (size_t frame = 0; frame < frames.size(); ++frame) {
        for (size_t i = 0; i < parts.size(); ++i) {
            const platform::Rect rest = drawnFrame(*parts[i].second);
            const platform::Rect& drawn = frames[frame][i];
            EXPECT_EQ(drawn, rest)
                << parts[i].first << " at frame " << frame << " of the push: " << drawn.origin.x
                << "," << drawn.origin.y << " " << drawn.size.width << "x" << drawn.size.height;
        }
    }
}
