// ctest-label: dance-screens
// The processing screen in a headless window: it follows a real production of a short dance
// to the share screen, its close asks first and a confirmed close cancels the production,
// and a failed production is an alert that leads back to the tab bar.
#include "app/screens/processing_view_controller.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/composition/from_registry.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/dance/record_settings.h"
#include "app/dance/video_generation_model.h"
#include "app/dance/virtual_object.h"
#include "app/screens/processing_view_model.h"
#include "app/screens/share_view_controller.h"
#include "app/screens/share_view_model.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/bubble_view.h"
#include "app/ui/circle_progress.h"
#include "app/ui/theme_button.h"
#include "app/ui/video_view_controller.h"
#include "platform/dispatch/main_loop.h"
#include "platform/media/photo_library.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/user_defaults.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/media/animated_image_view.h"
#include "platform/ui/media/player.h"
#include "platform/ui/screens/alert_controller.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "platform/ui/view/window.h"
#include "screens_test_support.h"
#include "tests/support/production_fixture.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace std::chrono_literals;
namespace ui = platform::ui;
namespace fs = std::filesystem;
using Key = PeAnalytics::PropertyKey;

namespace {

// A window with the main tab bar at the bottom of a navigation stack, and the processing
// screen pushed over it.
class ProcessingScreenTest : public ::testing::Test {
  protected:
    void show(std::shared_ptr<VideoGenerationModel> production,
              ProcessingViewModel::Services services = {},
              ProcessingViewController::Makers makers = {}) {
        navigation = ui::ViewController::create<ui::NavigationController>(tabs);
        scene.setRootViewController(navigation);
        surface.tick();
        model = ProcessingViewModel::make(
            std::move(production),
            {{Key::screen_name, std::string("preview")}, {Key::dance_name, std::string("Fixture")}},
            std::move(services));
        // The app's share screen and way back unless the test brings its own.
        const auto app = fromRegistry<ProcessingViewController::Makers>();
        if (!makers.shareScreen) makers.shareScreen = app.shareScreen;
        if (!makers.close) makers.close = app.close;
        if (!makers.pickPicture) makers.pickPicture = [] { return 3; };
        screen = std::static_pointer_cast<ProcessingViewController>(
            makeProcessingScreen(model, std::move(makers)));
        navigation->pushViewController(screen, false);
        run(0.1);
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        return test::runWindowUntil(surface, done, timeout);
    }
    bool runWhileAdvancing(const std::function<bool()>& done,
                           const std::function<double()>& progress) {
        return test::runWindowWhileAdvancing(surface, done, progress);
    }
    void run(double seconds) { test::runWindow(surface, seconds); }
    platform::Point centreInWindow(const ui::View& view) {
        auto bounds = view.bounds();
        return view.convertPointTo(
            {bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2},
            nullptr);
    }
    void tap(const ui::View& view) {
        auto point = centreInWindow(view);
        surface.window().sendTouch(1, ui::TouchPhase::began, point);
        surface.window().sendTouch(1, ui::TouchPhase::ended, point);
        run(0.1);
    }
    std::shared_ptr<BottomSheetAlertViewController> presentedSheet() {
        auto sheet = std::dynamic_pointer_cast<BSViewController>(screen->presentedViewController());
        if (!sheet) return nullptr;
        return std::dynamic_pointer_cast<BottomSheetAlertViewController>(
            sheet->childViewController());
    }

    test::TempHome home;
    ui::HeadlessSurface surface;
    ui::WindowScene scene{surface.sharedWindow()};
    std::shared_ptr<DefaultTabBarController> tabs =
        ui::ViewController::create<DefaultTabBarController>(
            std::vector<std::shared_ptr<const TabFactory>>{});
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ProcessingViewModel> model;
    std::shared_ptr<ProcessingViewController> screen;
};

// The production fixture points the app's resources at its own folder; the screens still
// need the shipped pictures and texts there.
void shipScreenResources(const fs::path& fixtureFolder, const fs::path& shipped) {
    const auto resources = fixtureFolder / "resources";
    fs::create_directory_symlink(shipped / "images", resources / "images");
    fs::copy_file(shipped / "Localizable.json", resources / "Localizable.json");
}

}  // namespace

TEST_F(ProcessingScreenTest, FollowsARealProductionToTheShareScreen) {
    const auto shipped = platform::storage::AppFolders::current().resources;
    test::ProductionFixture fixture{home.root() / "fixture", 2.5};
    shipScreenResources(home.root() / "fixture", shipped);
    auto production = VideoGenerationModel::make(VideoGenerationInfo{fixture.preparedScene()});
    production->start();  // the preview starts it before the screen opens
    show(production);

    // The screen as laid out: the close button at the top left inside the safe area, the
    // picture square and full width above the two bubbles, all above the bottom inset.
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    const auto& window = surface.window();
    const auto close =
        screen->closeButton()->convertRectTo(screen->closeButton()->bounds(), nullptr);
    EXPECT_EQ(close.origin.x, 16);
    EXPECT_EQ(close.origin.y, window.safeAreaInsets().top + 16);
    const auto cat =
        screen->catImageView()->convertRectTo(screen->catImageView()->bounds(), nullptr);
    EXPECT_EQ(cat.size.width, 390 - 32);
    EXPECT_EQ(cat.size.height, cat.size.width);
    ASSERT_TRUE(screen->catImageView()->animatedImage());
    EXPECT_GT(screen->catImageView()->animatedImage()->frameCount(), 1u);
    EXPECT_EQ(screen->pictureIndex(), 3);
    const auto stack = screen->stackView()->convertRectTo(screen->stackView()->bounds(), nullptr);
    EXPECT_EQ(stack.origin.y + stack.size.height, 844 - window.safeAreaInsets().bottom - 8);
    const auto bubble = screen->processingBubbleView()->convertRectTo(
        screen->processingBubbleView()->bounds(), nullptr);
    EXPECT_GT(bubble.origin.y, cat.origin.y + cat.size.height);

    // The ring follows the production; a frame midway is kept for a person to look at.
    std::vector<double> rates;
    bool midwayShot = false;
    ASSERT_TRUE(runWhileAdvancing(
        [&] {
            const double rate = screen->processingBubbleView()->progressView()->progressRate();
            if (rates.empty() || rates.back() != rate) rates.push_back(rate);
            if (!midwayShot && rate > 0.3 && rate < 0.9) {
                midwayShot = true;
                fs::create_directories("screens");
                EXPECT_TRUE(surface.writePNG("screens/processing.png"));
                const auto& ring = screen->processingBubbleView()->progressView();
                EXPECT_EQ(ring->label()->text(), CircleProgress::percentText(rate));
                // The percentage stands in the middle of the ring.
                const auto ringFrame = ring->convertRectTo(ring->bounds(), nullptr);
                const auto label = ring->label()->convertRectTo(ring->label()->bounds(), nullptr);
                EXPECT_NEAR(label.origin.x + label.size.width / 2,
                            ringFrame.origin.x + ringFrame.size.width / 2, 1);
                EXPECT_NEAR(label.origin.y + label.size.height / 2,
                            ringFrame.origin.y + ringFrame.size.height / 2, 1);
            }
            return navigation->topViewController() != screen;
        },
        [&] { return production->currentProgress.get(); }));
    ASSERT_GE(rates.size(), 3u);
    EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end()));
    EXPECT_GT(rates.back(), 0.9);

    // The share screen over it, saving the produced movie into the temporary Videos folder.
    auto share = std::dynamic_pointer_cast<ShareViewController>(navigation->topViewController());
    ASSERT_TRUE(share);
    EXPECT_EQ(navigation->viewControllers().size(), 3u);  // tab bar, processing, share
    EXPECT_EQ(share->viewModel()->sharingAnalytics().at(Key::dance_name),
              PeAnalytics::Value(std::string("Fixture")));
    // The production's own movie, never the records' shared name.
    ASSERT_TRUE(production->ownMovie());
    EXPECT_EQ(share->viewModel()->selectedItem().url, production->ownMovie().value());
    EXPECT_NE(share->viewModel()->selectedItem().url,
              RecordSettings::video().outputURL().valueOr({}));
    EXPECT_EQ(platform::storage::UserDefaults::standard().integerValue("numberOfRecordedVideo"), 1);
    ASSERT_TRUE(runUntil([&] { return share->viewModel()->isSaved.get(); }, 20s));
    EXPECT_EQ(platform::media::PhotoLibrary::standard().videos().size(), 1u);

    // The movie plays under the close button; the panel holds the saved confirmation.
    ASSERT_TRUE(runWhileAdvancing(
        [&] {
            const auto& player = share->videoVC()->mainPlayer;
            return player && player->frameCount() > 2;
        },
        [&] { return test::playerProgress(share->videoVC()->mainPlayer); }));
    run(0.5);
    EXPECT_TRUE(share->shareCommandView()->isShowingSaved());
    // The movie fills the width under the close button; the panel sits at the bottom with the
    // share button in its right half, beside the saved confirmation.
    const auto inWindow = [](const ui::View& view) {
        return view.convertRectTo(view.bounds(), nullptr);
    };
    const auto video = inWindow(*share->contentView()->videoView());
    EXPECT_EQ(video.origin.y,
              share->view()->convertPointTo({0, share->view()->safeAreaInsets().top}, nullptr).y);
    EXPECT_EQ(video.size.width, 390);
    EXPECT_NEAR(video.size.height, 390.0 * 1280 / 720, 0.5);
    const auto panel = inWindow(*share->shareCommandView());
    EXPECT_EQ(panel.origin.x, 12);
    EXPECT_EQ(panel.size.width, 390 - 24);
    EXPECT_EQ(panel.origin.y + panel.size.height, 844 - window.safeAreaInsets().bottom - 8);
    const auto button = inWindow(*share->shareCommandView()->shareButton());
    const auto saved = inWindow(*share->shareCommandView()->successSavedView());
    EXPECT_GE(button.origin.y, panel.origin.y);
    EXPECT_LE(button.origin.y + button.size.height, panel.origin.y + panel.size.height);
    EXPECT_NEAR(button.origin.x, panel.origin.x + panel.size.width / 2, 13);
    EXPECT_NEAR(saved.origin.x, button.origin.x - saved.size.width + button.size.width, 1);
    // The movie's picture shows: the produced dance is not black where the avatar stands.
    surface.render();
    int lit = 0;
    for (double y = video.origin.y + 40; y < video.origin.y + video.size.height - 40; y += 20) {
        const auto colour = surface.pixelAt({video.origin.x + video.size.width / 2, y});
        if (colour.red + colour.green + colour.blue > 0.15) ++lit;
    }
    EXPECT_GT(lit, 5);
    EXPECT_TRUE(surface.writePNG("screens/share_after_processing.png"));

    // Its close leaves past processing, back to the tab bar.
    share->tapClose();
    run(0.6);
    EXPECT_EQ(navigation->topViewController(), tabs);
}

TEST_F(ProcessingScreenTest, CloseAsksFirstAndAConfirmedCloseCancelsTheProduction) {
    const auto shipped = platform::storage::AppFolders::current().resources;
    test::ProductionFixture fixture{home.root() / "fixture", 2.5};
    shipScreenResources(home.root() / "fixture", shipped);
    int starts = 0, cancels = 0;
    ProcessingViewModel::Services services;
    services.startProduction = [&](VideoGenerationModel&) { ++starts; };
    services.cancelProduction = [&](VideoGenerationModel&) { ++cancels; };
    show(VideoGenerationModel::make(VideoGenerationInfo{fixture.preparedScene()}), services);
    EXPECT_EQ(starts, 1);  // bound on load, which starts (or keeps) the production

    // The close button (a real tap in the window) shows the bottom sheet.
    tap(*screen->closeButton());
    ASSERT_TRUE(runUntil([&] { return presentedSheet() != nullptr; }));
    auto sheet = presentedSheet();
    run(0.5);
    // "Keep going": the sheet goes and nothing else happens.
    sheet->tapSecond();
    ASSERT_TRUE(runUntil([&] { return !screen->presentedViewController(); }));
    run(0.3);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(navigation->topViewController(), screen);

    // "Stop": the production is cancelled and the stack pops to the tab bar.
    tap(*screen->closeButton());
    ASSERT_TRUE(runUntil([&] { return presentedSheet() != nullptr; }));
    run(0.5);
    presentedSheet()->tapFirst();
    ASSERT_TRUE(runUntil([&] { return navigation->topViewController() == tabs; }));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(platform::storage::UserDefaults::standard().integerValue("numberOfRecordedVideo"), 0);
}

// The production ends while the close sheet is open: the share screen is pushed under the
// sheet, and the sheet, which does not move, keeps taking its taps while the push runs.
TEST_F(ProcessingScreenTest, AProductionThatEndsUnderTheCloseSheetLeavesTheSheetLive) {
    const auto shipped = platform::storage::AppFolders::current().resources;
    test::ProductionFixture fixture{home.root() / "fixture", 2.5};
    shipScreenResources(home.root() / "fixture", shipped);
    int cancels = 0;
    ProcessingViewModel::Services services;
    services.startProduction = [](VideoGenerationModel&) {};
    services.cancelProduction = [&](VideoGenerationModel&) { ++cancels; };
    auto production = VideoGenerationModel::make(VideoGenerationInfo{fixture.preparedScene()});
    show(production, services);
    tap(*screen->closeButton());
    ASSERT_TRUE(runUntil([&] { return presentedSheet() != nullptr; }));
    run(0.5);
    auto sheet = presentedSheet();
    const auto keepGoing = centreInWindow(*sheet->secondButton());

    production->isFinished = true;
    ASSERT_TRUE(runUntil([&] {
        return std::dynamic_pointer_cast<ShareViewController>(navigation->topViewController()) !=
               nullptr;
    }));
    // The push has begun; the stack below the sheet drops touches until it ends.
    run(0.05);
    ASSERT_TRUE(surface.window().isIgnoringInteraction());
    ASSERT_TRUE(screen->presentedViewController());
    surface.window().sendTouch(1, ui::TouchPhase::began, keepGoing);
    surface.window().sendTouch(1, ui::TouchPhase::ended, keepGoing);
    ASSERT_TRUE(runUntil([&] { return !navigation->presentedViewController(); }))
        << "the sheet did not take its tap";
    EXPECT_TRUE(std::dynamic_pointer_cast<ShareViewController>(navigation->topViewController()));
    EXPECT_EQ(cancels, 0);
}

TEST_F(ProcessingScreenTest, AFailedProductionShowsItsReasonAndLeadsBack) {
    auto production = VideoGenerationModel::make(VideoGenerationInfo{
        PreparedScene{test::parsedDance("salsa"), VirtualObject::make("/a.fbx")}});
    ProcessingViewModel::Services services;
    services.startProduction = [](VideoGenerationModel&) {};
    services.cancelProduction = [](VideoGenerationModel&) {};
    show(production, services);
    production->error = platform::Error("the dance's animation moves no bone");
    production->isFinished = true;

    std::shared_ptr<ui::AlertController> dialog;
    ASSERT_TRUE(runUntil([&] {
        dialog = std::dynamic_pointer_cast<ui::AlertController>(screen->presentedViewController());
        return dialog != nullptr;
    }));
    run(0.5);
    EXPECT_EQ(dialog->message(), "the dance's animation moves no bone");
    ASSERT_EQ(dialog->actions().size(), 1u);
    fs::create_directories("screens");
    EXPECT_TRUE(surface.writePNG("screens/processing_failed.png"));
    dialog->tapAction(0);
    ASSERT_TRUE(runUntil([&] { return navigation->topViewController() == tabs; }));
    EXPECT_EQ(platform::storage::UserDefaults::standard().integerValue("numberOfRecordedVideo"), 0);
}

TEST_F(ProcessingScreenTest, WithoutANavigationStackTheShareScreenIsPresented) {
    auto production = VideoGenerationModel::make(VideoGenerationInfo{
        PreparedScene{test::parsedDance("salsa"), VirtualObject::make("/a.fbx")}});
    production->isFinished = true;  // it finished while the preview was still on screen
    ProcessingViewModel::Services services;
    services.startProduction = [](VideoGenerationModel&) {};
    model = ProcessingViewModel::make(production, {}, services);
    std::shared_ptr<ui::ViewController> shown;
    ProcessingViewController::Makers makers;
    makers.shareScreen = [&](const PeAnalytics::Properties& analytics,
                             const std::optional<fs::path>&) {
        EXPECT_EQ(analytics.at(Key::screen_name), PeAnalytics::Value(std::string("processing")));
        shown = ui::ViewController::create<ui::ViewController>();
        return shown;
    };
    screen =
        std::static_pointer_cast<ProcessingViewController>(makeProcessingScreen(model, makers));
    scene.setRootViewController(screen);
    ASSERT_TRUE(runUntil([&] { return screen->presentedViewController() != nullptr; }));
    EXPECT_EQ(screen->presentedViewController(), shown);
    EXPECT_EQ(shown->modalTransitionStyle(), ui::ModalTransitionStyle::crossDissolve);
    EXPECT_EQ(shown->modalPresentationStyle(), ui::ModalPresentationStyle::fullScreen);
}
