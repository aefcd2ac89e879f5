// ctest-label: dance-screens
// The dance road through its screens in a headless window, as a person walks it: a tap on the
// catalogue's dance → the preview (the preset avatar staged live over the card) → the main
// button → processing follows the real production of a two-second dance → the share screen
// saves the movie into a temporary Videos folder (a valid H.264 + AAC MP4) → its close leads
// back to the catalogue: the dance tab's root on screen again, nothing left presented, and
// every screen of the road, its model and its production released.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "app/composition/from_registry.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/core/screens/tab_items.h"
#include "app/dance/record_settings.h"
#include "app/dance/video_generation_model.h"
#include "app/dance/virtual_object.h"
#include "app/screens/dance_scene_stage.h"
#include "app/screens/dance_view_controller.h"
#include "app/screens/dance_view_model.h"
#include "app/screens/dances_preview_view_controller.h"
#include "app/screens/preview_view_controller.h"
#include "app/screens/preview_view_model.h"
#include "app/screens/processing_view_controller.h"
#include "app/screens/processing_view_model.h"
#include "app/screens/share_view_controller.h"
#include "app/screens/share_view_model.h"
#include "app/ui/headings.h"
#include "app/ui/theme_button.h"
#include "platform/cloud/analytics_services.h"
#include "platform/dispatch/main_loop.h"
#include "platform/media/photo_library.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/file_lock.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "platform/ui/collection/collection_view.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/scene/scene_view.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "platform/ui/view/window.h"
#include "screens_test_support.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/preset_assets.h"
#include "tests/support/progress_wait.h"
#include "tests/support/scene_fixtures.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace std::chrono_literals;
using korvane::test::EventLog;
using Key = PeAnalytics::PropertyKey;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

class DanceRoadTest : public ::testing::Test {
  protected:
    DanceRoadTest() { platform::cloud::Analytics::shared().setSink(analytics); }
    ~DanceRoadTest() override { platform::cloud::Analytics::shared().setSink(nullptr); }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        return test::runWindowUntil(surface, done, timeout);
    }
    void run(double seconds) { test::runWindow(surface, seconds); }
    // A finger down and up on the middle of the view, once the window takes touches: the
    // window drops them while a screen transition runs, which on a fast machine can still be
    // under way when the view is ready.
    void tap(ui::View& view) {
        EXPECT_TRUE(runUntil([&] { return !surface.window().isIgnoringInteraction(); }));
        const auto at = view.convertPointTo(view.bounds().center(), nullptr);
        surface.window().sendTouch(1, ui::TouchPhase::began, at);
        surface.advance(0.05);
        surface.window().sendTouch(1, ui::TouchPhase::ended, at);
        run(0.1);
    }
    template <class Screen>
    std::shared_ptr<Screen> top() const {
        return std::dynamic_pointer_cast<Screen>(navigation->topViewController());
    }
    std::vector<nlohmann::json> loggedEvents(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (const auto& record : analytics->records("event"))
            if (record.value("name", "") == name) found.push_back(record);
        return found;
    }

    test::TempHome home;
    test::PresetAssets assets{home.root() / "assets"};
    std::shared_ptr<platform::cloud::MemorySink> analytics =
        std::make_shared<platform::cloud::MemorySink>();
    ui::HeadlessSurface surface;
    ui::WindowScene windowScene{surface.sharedWindow()};
    std::shared_ptr<DefaultNavigationController> navigation;
};

}  // namespace

// ctest-timeout: 600
TEST_F(DanceRoadTest, FromTheCatalogueToASavedVideoAndBackToTheCatalogue) {
    // The dance: the fixture skeleton's two seconds of movement on the preset avatar's bone
    // names, a three-second sound, the shipped clip and staging.
    const auto folder = home.root() / "dance";
    ParsedDanceModel parsed;
    parsed.id = "groove";
    parsed.animationURL = folder / "groove.fbx";
    test::writeFixture(
        parsed.animationURL,
        test::fbxSkeleton(test::fixtureHumanoid(), test::SceneFixtureFiles::danceOptions()));
    parsed.soundUrl = folder / "groove.mp4";
    ASSERT_TRUE(test::makeSoundFile(parsed.soundUrl, 3.0));
    parsed.previewURL = test::shippedDanceFile("preview", "korvane_groove", ".mp4");
    parsed.sceneParameters = test::shippedStaging();
    DanceModel dance =
        test::makeDance("groove", {{Key::dance_name, std::string("Groove")}}, parsed.previewURL);
    auto store = DataStore::make();
    store->itemDictionary = DataStore::ItemDictionary{{dance, parsed}};

    // The preset avatar, selected and loaded as start-up does.
    platform::reactive::Published<std::optional<AvatarModel>> avatar{
        AvatarModel::preset(test::PresetAssets::kAvatarName)};
    auto node = VirtualObject::make(assets.avatar());
    node->load();
    platform::reactive::Published<std::shared_ptr<VirtualObject>> selectedNode{node};

    // The catalogue, the dance tab's root in the main tab bar, at the bottom of the stack.
    EventLog events;
    platform::reactive::Published<DanceCollections> catalogue;
    platform::reactive::Published<bool> showCell{false}, isReady{false}, isFailed{false};
    DanceViewModel::Services catalogueModel;
    catalogueModel.catalogue = catalogue.publisher();
    catalogueModel.showCell = showCell.publisher();
    catalogueModel.currentShowCell = [] { return false; };
    catalogueModel.makeDance = [&](const DanceDocument&) { return std::optional(dance); };
    catalogueModel.now = [] { return std::chrono::system_clock::now(); };
    catalogueModel.log = events.sink();
    std::weak_ptr<PreviewViewModel> previewModel;
    std::weak_ptr<VideoGenerationModel> production;
    DanceViewController::Services catalogueScreen;
    catalogueScreen.isReadyCell = isReady.publisher();
    catalogueScreen.isFailedCell = isFailed.publisher();
    catalogueScreen.requestTracking = [] {};
    catalogueScreen.log = events.sink();
    catalogueScreen.makePreview = [&](const DanceViewModel::SegueType& segue,
                                      const PeAnalytics::Properties& sharingAnalytics) {
        PreviewViewModel::Services services;
        services.avatarModel = avatar.publisher();
        services.virtualObject = selectedNode.publisher();
        services.log = events.sink();
        services.dataStore = store;
        auto model =
            PreviewViewModel::make(segue.model, segue.selection, sharingAnalytics, services);
        previewModel = model;
        PreviewViewController::Screens screens;
        screens.processing = [](std::shared_ptr<ProcessingViewModel> processing) {
            auto makers = fromRegistry<ProcessingViewController::Makers>();
            makers.pickPicture = [] { return 2; };
            return makeProcessingScreen(std::move(processing), makers);
        };
        return ui::ViewController::create<PreviewViewController>(model, screens);
    };
    auto catalogueRoot = ui::ViewController::create<DanceViewController>(
        DanceViewModel::make(catalogueModel), catalogueScreen);
    auto tabs = ui::ViewController::create<DefaultTabBarController>(
        std::vector<std::shared_ptr<const TabFactory>>{
            std::make_shared<TabItem::Dance>([&] { return catalogueRoot; })});
    navigation = ui::ViewController::create<DefaultNavigationController>(tabs);
    windowScene.setRootViewController(navigation);
    surface.tick();
    catalogue = DanceCollections{{Tab{"main", "Popular"}, {DanceDocument{"groove", {}}}}};
    std::shared_ptr<ui::CollectionViewCell> cell;
    ASSERT_TRUE(runUntil([&] {
        catalogueRoot->collectionView()->layoutCells();
        cell = catalogueRoot->collectionView()->cellForItem({0, 0});
        return cell != nullptr;
    }));
    run(0.5);
    EXPECT_EQ(events.of(PeAnalytics::Event::items_viewed).size(), 1u);

    // The test holds the records, as another production in this home would, until processing
    // is on screen: the production that the preview starts at once waits for them, so it is
    // still under way when the main button is tapped however long staging the avatar took.
    const fs::path records = platform::storage::AppFolders::current().caches / "records";
    ASSERT_TRUE(platform::storage::createFolders(records));
    auto held =
        platform::storage::FileLock::tryAcquire(records / VideoGenerationModel::kRecordsLockName);
    ASSERT_TRUE(held && *held);
    std::optional<platform::storage::FileLock> recordsHeld = std::move(**held);

    // A tap on the dance opens its preview; the preset avatar is staged and dances live.
    tap(*cell);
    cell.reset();
    ASSERT_TRUE(runUntil([&] { return top<PreviewViewController>() != nullptr; }));
    auto preview = top<PreviewViewController>();
    auto& pager = *preview->dancePreviewVC();
    ASSERT_TRUE(runUntil(
        [&] {
            return !preview->viewModel()->sceneViewIsHidden.get() &&
                   pager.sceneView()->deliveredFrameCount() >= 2;
        },
        120s))
        << "no scene reached the screen";
    std::atomic<bool> looked{false};
    fs::path stagedModel;
    auto stage = pager.stage();
    pager.sceneView()->perform([&, stage](platform::scene::Scene&) {
        if (const auto& staged = stage->sceneView()->object()) stagedModel = staged->modelURL();
        looked = true;
    });
    ASSERT_TRUE(runUntil([&] { return looked.load(); }));
    EXPECT_EQ(stagedModel, assets.avatar());
    production = preview->viewModel()->videoGenerationModelOfCurrentPreparedScene();
    ASSERT_FALSE(production.expired());  // started at once, while the person watches
    ASSERT_TRUE(runUntil([&] { return preview->mainButton()->isEnabled(); }));

    // The main button: processing follows the production already under way.
    tap(*preview->mainButton());
    ASSERT_TRUE(runUntil([&] { return top<ProcessingViewController>() != nullptr; }));
    auto processing = top<ProcessingViewController>();
    EXPECT_EQ(processing->viewModel()->sharingAnalytics().at(Key::dance_name),
              PeAnalytics::Value(std::string("Groove")));
    std::vector<double> progress;
    auto following = processing->viewModel()->currentProgress.publisher().sink(
        [&](const double& value) { progress.push_back(value); });
    recordsHeld.reset();
    // The production started ahead runs on lowered threads, which busy neighbours may leave
    // without the processor for longer than a stall limit between two steps: it is followed
    // by the processor time the threads beside the main one use.
    ASSERT_TRUE(test::runWindowWhileAdvancing(
        surface, [&] { return top<ShareViewController>() != nullptr; },
        [] { return double(test::otherThreadsWork()); }))
        << (processing->viewModel()->alert.get()
                ? processing->viewModel()->alert.get()->message.value_or("")
                : std::string("no alert"));
    following.cancel();
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(progress.back(), 0.9);
    EXPECT_EQ(platform::storage::UserDefaults::standard().integerValue("numberOfRecordedVideo"), 1);
    std::weak_ptr<ui::ViewController> processingScreen = processing;
    std::weak_ptr<ProcessingViewModel> processingModel = processing->viewModel();
    const auto ownMovie = processing->viewModel()->movie();
    processing.reset();

    // The share screen saves the production's own final movie into the home's Videos folder:
    // H.264 + AAC MP4.
    auto share = top<ShareViewController>();
    ASSERT_TRUE(ownMovie);
    EXPECT_EQ(share->viewModel()->selectedItem().url, *ownMovie);
    ASSERT_TRUE(runUntil([&] { return share->viewModel()->isSaved.get(); }, 60s));
    const auto saved = platform::media::PhotoLibrary::standard().videos();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].string().starts_with(home.root().string())) << saved[0];
    auto probe = test::probeMovie(saved[0]);
    ASSERT_FALSE(probe.is_null());
    EXPECT_EQ(test::probeStream(probe, "video").value("codec_name", ""), "h264");
    EXPECT_EQ(test::probeStream(probe, "audio").value("codec_name", ""), "aac");
    EXPECT_NE(probe["format"].value("format_name", "").find("mp4"), std::string::npos);
    run(0.5);
    EXPECT_TRUE(share->shareCommandView()->isShowingSaved());

    // The analytics of the whole road carry the dance, its place and the screens' names.
    auto endSaving = loggedEvents("end_saving");
    ASSERT_EQ(endSaving.size(), 1u);
    EXPECT_EQ(endSaving[0]["parameters"]["screen_name"], "share_screen");
    EXPECT_EQ(endSaving[0]["parameters"]["dance_name"], "Groove");
    EXPECT_EQ(endSaving[0]["parameters"]["position"], 0);

    // Close: back to the catalogue in one step, past processing and the preview.
    std::weak_ptr<ui::ViewController> previewScreen = preview, shareScreen = share;
    std::weak_ptr<ShareViewModel> shareModel = share->viewModel();
    preview.reset();
    tap(*share->closeButton());
    share.reset();
    ASSERT_TRUE(runUntil([&] { return navigation->topViewController() == tabs; }));
    run(0.6);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(tabs->selectedViewController(), catalogueRoot);
    EXPECT_TRUE(catalogueRoot->view()->window() == &surface.window());
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_FALSE(catalogueRoot->presentedViewController());
    EXPECT_EQ(events.of(PeAnalytics::Event::items_viewed).size(), 2u);  // it appeared again
    // Nothing of the road lives on: its screens, their models and the production are gone.
    ASSERT_TRUE(runUntil([&] {
        return previewScreen.expired() && processingScreen.expired() && shareScreen.expired() &&
               previewModel.expired() && processingModel.expired() && shareModel.expired() &&
               production.expired();
    })) << "still alive: preview screen "
        << !previewScreen.expired() << ", processing screen " << !processingScreen.expired()
        << ", share screen " << !shareScreen.expired() << ", preview model "
        << !previewModel.expired() << ", processing model " << !processingModel.expired()
        << ", share model " << !shareModel.expired() << ", production " << !production.expired();
    fs::create_directories("screens");
    EXPECT_TRUE(surface.writePNG("screens/road_back_to_catalogue.png"));
}
