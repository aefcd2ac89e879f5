// ctest-label: avatar-screens
// The avatar list screen in a headless window, as the app shows it: in the avatar tab under
// the navigation bar, and pushed after the preview. Its tiles come from the store through the
// view model; taps select, "continue" hands the avatar back, the remove button asks before
// deleting, and thumbnails rendered offscreen arrive in their tiles. Set KORVANE_UI_PNG_DIR
// to keep the pictures.
#include <gtest/gtest.h>

#include "../../screens/screens_test_support.h"
#include "../../ui/ui_fixture.h"
#include "../preset_services.h"
#include "app/avatars/avatar_available_models.h"
#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatars_view_model.h"
#include "app/avatars/screens/avatar_cells.h"
#include "app/avatars/screens/avatars_view_controller.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/capture/screens/create_avatar_view_controller.h"
#include "app/capture/screens/tutorial_view_controller.h"
#include "app/capture/tutorial_progress.h"
#include "app/composition/from_registry.h"
#include "app/core/filer.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/core/screens/tab_items.h"
#include "app/core/shell/app_startup.h"
#include "app/dance/data_store.h"
#include "app/screens/preview_view_model.h"
#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/headings.h"
#include "app/ui/theme_button.h"
#include "platform/cloud/analytics_services.h"
#include "platform/dispatch/main_loop.h"
#include "platform/image/image.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/folder_opener.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/host/pasteboard.h"
#include "platform/ui/screens/alert_controller.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/share/share_panel.h"
#include "tests/support/avatar_records.h"
#include "tests/support/partner_service_fixture.h"
#include "tests/support/preset_assets.h"
#include "tests/support/zip_contents.h"

using namespace korvane;
using korvane::test::addAvatarRecord;
using korvane::test::pumpMainUntil;
namespace fs = std::filesystem;
namespace ui = platform::ui;
using Screen = AvatarsViewModel::Screen;

namespace {

// The preview's side of the hand-back: records the avatar and, when there is a preview model,
// passes it on as the preview screen does.
struct ChosenAvatars : AvatarsViewControllerDelegate {
    std::vector<AvatarModel> chosen;
    std::shared_ptr<PreviewViewModel> preview;
    void didSelectAvatar(AvatarsViewController& screen, const AvatarModel& avatar) override {
        chosen.push_back(avatar);
        if (preview) preview->didSelectAvatar(screen.viewModel()->sharingAnalytics(), avatar);
    }
};

class AvatarsScreenTest : public ::testing::Test {
  protected:
    AvatarsScreenTest() {
        services = test::presetAvatarServices(AvatarManager::make(env.provider()));
    }

    // A finished avatar of the user, its model the preset's.
    void addFinishedAvatar(const std::string& id, int64_t created) {
        addAvatarRecord({id, "finished", created, "partner-" + id});
        const fs::path folder = avatarsDirectory() / id;
        ASSERT_TRUE(platform::storage::createFolders(folder).ok());
        fs::copy_file(assets.avatar(), folder / "model_T.fbx",
                      fs::copy_options::overwrite_existing);
    }

    // The app's screens around the list, with the given share panel's services.
    static AvatarsViewController::Services screenServices(ShareSheetServices share) {
        auto made = fromRegistry<AvatarsViewController::Services>();
        made.share = std::move(share);
        return made;
    }

    // The avatar tab as the app builds it: the list is the tab's root, under the navigation
    // bar with the tab's title.
    void showInTab() {
        screen = ui::ViewController::create<AvatarsViewController>(
            AvatarsViewModel::make(Screen::tabBar, {}, services), screenServices(shareServices));
        std::vector<std::shared_ptr<const TabFactory>> tabs = {
            std::make_shared<TabItem::Avatars>([this] { return screen; })};
        tabBar = ui::ViewController::create<DefaultTabBarController>(tabs);
        navigation = ui::ViewController::create<DefaultNavigationController>(tabBar);
        ui.scene.setRootViewController(navigation);
        settle();
    }

    // After the preview: the list pushed over the preview screen.
    // A preview of a dance that is never staged, following the selected avatar as the app's
    // preview does; it makes no video.
    std::shared_ptr<PreviewViewModel> makePreview() {
        PreviewViewModel::Services previewServices;
        previewServices.avatarModel = services.selectedAvatarModelManager->avatarModelPublisher();
        previewServices.virtualObject =
            services.selectedAvatarModelManager->virtualObjectPublisher();
        previewServices.log = [](PeAnalytics::Event, const PeAnalytics::Properties&) {};
        previewServices.startProduction = [](VideoGenerationModel&) {};
        previewServices.cancelProduction = [](VideoGenerationModel&) {};
        previewServices.dataStore = DataStore::make();
        DanceModel dance = test::makeUnpreparableDance("salsa");
        return PreviewViewModel::make(
            dance, SelectionType<std::vector<DanceModel>>::main({dance}),
            {{PeAnalytics::PropertyKey::screen_name, std::string("catalogue")}}, previewServices);
    }

    void showAfterPreview(const PeAnalytics::Properties& listAnalytics = {}) {
        auto preview = ui::ViewController::create<ui::ViewController>();
        navigation = ui::ViewController::create<DefaultNavigationController>(preview);
        ui.scene.setRootViewController(navigation);
        settle();
        screen = ui::ViewController::create<AvatarsViewController>(
            AvatarsViewModel::make(Screen::afterPreview, listAnalytics, services),
            fromRegistry<AvatarsViewController::Services>());
        screen->setDelegate(delegate);
        navigation->pushViewController(screen, false);
        settle();
    }

    void settle(double seconds = 1.2) {
        for (double t = 0; t < seconds; t += 0.2) {
            platform::dispatch::main().drain();
            ui.run(0.2);
        }
        platform::dispatch::main().drain();
        ui.surface.tick();
    }
    // Runs the window until `done`, in steps of a tenth of a second; bounded.
    bool settleUntil(const std::function<bool()>& done) {
        return pumpMainUntil([&] {
            ui.run(0.1);
            return done();
        });
    }

    size_t itemCount() const { return screen->viewModel()->items().size(); }
    template <class Cell>
    std::shared_ptr<Cell> cellAt(int item) const {
        return std::dynamic_pointer_cast<Cell>(screen->collectionView()->cellForItem({0, item}));
    }
    void keep(const char* name) {
        ui.surface.render();
        if (const char* out = std::getenv("KORVANE_UI_PNG_DIR")) {
            (void)ui.surface.writePNG(fs::path(out) / name);
        }
    }

    test::PartnerTestEnvironment env;
    test::PresetAssets assets{env.home.root()};
    test::UiFixture ui;
    AvatarsViewModel::Services services;
    ShareSheetServices shareServices;
    std::shared_ptr<AvatarsViewController> screen;
    std::shared_ptr<DefaultTabBarController> tabBar;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ChosenAvatars> delegate = std::make_shared<ChosenAvatars>();
};

TEST_F(AvatarsScreenTest, TheTabShowsEveryKindOfEntryInItsTileBelowTheBar) {
    addFinishedAvatar("A", 400);
    addAvatarRecord({"B", "processing", 300});
    addAvatarRecord({"C", "failed", 200, "partner-c", "scan-c"});
    addAvatarRecord({"E", "downloading", 50});
    showInTab();
    ASSERT_TRUE(settleUntil([&] { return itemCount() == 6; }));
    settle();

    EXPECT_TRUE(cellAt<AddAvatarCell>(0));
    auto preset = cellAt<AvatarCell>(1);
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->item()->identifier, "dorel_qubo_lie");
    EXPECT_TRUE(preset->removeButton()->isHidden());
    EXPECT_TRUE(cellAt<ProcessingAvatarCell>(2));
    auto failed = cellAt<AvatarFailedCell>(3);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->item()->coreDataKey, "C");
    EXPECT_TRUE(cellAt<ProcessingAvatarCell>(4));
    // The last row may lie below the window; scrolled to, it is the user's avatar.
    screen->collectionView()->scrollToItem({0, 5}, ui::ScrollPosition::centeredVertically, false);
    settle(0.4);
    auto mine = cellAt<AvatarCell>(5);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->item()->identifier, "A");
    EXPECT_FALSE(mine->removeButton()->isHidden());
    screen->collectionView()->setContentOffset(
        {0, -screen->collectionView()->adjustedContentInset().top});
    settle(0.4);

    // In the tab nothing is to be confirmed: no "continue", no border on a tapped tile.
    EXPECT_TRUE(screen->mainButton()->isHidden());
    ui.tap(*cellAt<AvatarCell>(1));
    settle(0.4);
    EXPECT_EQ(cellAt<AvatarCell>(1)->backgroundView()->borderWidth(), 0);

    // The bar's large title names the screen; the first row starts below the bar.
    EXPECT_EQ(tabBar->titleView()->titleLabel()->text(), "Avatars");
    const auto& bar = navigation->navigationBar();
    const double barBottom = bar->convertRectTo(bar->bounds(), nullptr).maxY();
    for (int item : {0, 1}) {
        auto cell = screen->collectionView()->cellForItem({0, item});
        ASSERT_TRUE(cell);
        const auto frame = cell->convertRectTo(cell->bounds(), nullptr);
        EXPECT_GE(frame.minY(), barBottom + 16 - 0.5) << "tile " << item;
    }
    keep("avatars_tab.png");
}

TEST_F(AvatarsScreenTest, AThumbnailRenderedOffscreenArrivesInItsTile) {
    addFinishedAvatar("A", 400);
    showInTab();
    ASSERT_TRUE(settleUntil([&] { return itemCount() == 3; }));
    const fs::path thumbnail = avatarsDirectory() / "A" / "thumbnail.png";
    ASSERT_TRUE(settleUntil([&] { return fs::exists(thumbnail); }))
        << "no thumbnail: is there no offscreen renderer on this machine?";
    settle();
    auto cell = cellAt<AvatarCell>(2);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(settleUntil([&] { return cell->imageView()->image().has_value(); }));
    const auto shown = *cell->imageView()->image();
    EXPECT_EQ(shown.size().width * shown.scale(), 600);
    EXPECT_EQ(shown.size().height * shown.scale(), 1000);
    keep("avatars_tab_thumbnail.png");
}

TEST_F(AvatarsScreenTest, AfterThePreviewATapSelectsAndContinueHandsTheAvatarBack) {
    addFinishedAvatar("A", 400);
    showAfterPreview();
    ASSERT_TRUE(settleUntil([&] { return itemCount() == 3; }));
    settle();
    // The title the list gives itself as it appears heads the bar, beside the way back.
    EXPECT_EQ(navigation->navigationBar()->titleLabel()->text(),
              std::optional<std::string>(platform::system::localized("avatarsTitle")));
    EXPECT_TRUE(navigation->navigationBar()->leftView());
    EXPECT_FALSE(screen->mainButton()->isHidden());
    EXPECT_FALSE(screen->mainButton()->isEnabled());

    ui.tap(*cellAt<AvatarCell>(2));
    settle(0.4);
    EXPECT_EQ(cellAt<AvatarCell>(2)->backgroundView()->borderWidth(), 4);
    EXPECT_EQ(cellAt<AvatarCell>(1)->backgroundView()->borderWidth(), 0);
    EXPECT_TRUE(screen->mainButton()->isEnabled());
    keep("avatars_after_preview_selected.png");

    ui.tap(*cellAt<AvatarCell>(1));  // the preset instead: the border moves
    settle(0.4);
    EXPECT_EQ(cellAt<AvatarCell>(1)->backgroundView()->borderWidth(), 4);
    EXPECT_EQ(cellAt<AvatarCell>(2)->backgroundView()->borderWidth(), 0);

    ui.tap(*screen->mainButton());
    settle();
    ASSERT_EQ(delegate->chosen.size(), 1u);
    EXPECT_EQ(delegate->chosen[0].identifier, "dorel_qubo_lie");
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "back at the preview";
}

TEST_F(AvatarsScreenTest, TheRemoveButtonAsksFirstAndDeleteTakesTheTileAway) {
    addFinishedAvatar("A", 400);
    showInTab();
    ASSERT_TRUE(settleUntil([&] { return itemCount() == 3; }));
    settle();
    ui.tap(*cellAt<AvatarCell>(2)->removeButton());
    settle();
    auto sheet = [&]() -> std::shared_ptr<BottomSheetAlertViewController> {
        for (auto shown = navigation->presentedViewController(); shown;
             shown = shown->presentedViewController()) {
            if (auto alert = std::dynamic_pointer_cast<BottomSheetAlertViewController>(shown))
                return alert;
            for (const auto& child : shown->children()) {
                if (auto alert = std::dynamic_pointer_cast<BottomSheetAlertViewController>(child))
                    return alert;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(sheet()) << "the delete confirmation";
    EXPECT_EQ(sheet()->alert().title, "Delete this avatar?");
    keep("avatars_delete_alert.png");
    EXPECT_EQ(itemCount(), 3u) << "nothing deleted before the answer";

    ui.tap(*sheet()->firstButton());
    ASSERT_TRUE(settleUntil([&] { return itemCount() == 2; }));
    settle(0.4);
    EXPECT_TRUE(cellAt<AddAvatarCell>(0));
    EXPECT_EQ(cellAt<AvatarCell>(1)->item()->identifier, "dorel_qubo_lie");
    EXPECT_FALSE(screen->collectionView()->cellForItem({0, 2}));
}

TEST_F(AvatarsScreenTest, TheAddTileOpensTheTutorialFirstAndLaterTheCaptureItself) {
    struct Case {
        bool tutorialSeen;
        bool opensTutorial;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.tutorialSeen);
        (void)platform::storage::UserDefaults::standard().set("alreadyShowTutorial",
                                                              c.tutorialSeen);
        showInTab();
        ui.tap(*cellAt<AddAvatarCell>(0));
        settle();
        auto presented = std::dynamic_pointer_cast<ui::NavigationController>(
            navigation->presentedViewController());
        ASSERT_TRUE(presented);
        EXPECT_EQ(presented->modalPresentationStyle(), ui::ModalPresentationStyle::fullScreen);
        auto first = presented->viewControllers().front();
        EXPECT_EQ(bool(std::dynamic_pointer_cast<TutorialViewController>(first)), c.opensTutorial);
        EXPECT_EQ(bool(std::dynamic_pointer_cast<CreateAvatarViewController>(first)),
                  !c.opensTutorial);
        navigation->dismiss(false);
        settle(0.4);
    }
}

// The dialog presented last over the list, if any.
std::shared_ptr<ui::AlertController> shownDialog(ui::ViewController& root) {
    std::shared_ptr<ui::AlertController> dialog;
    for (auto shown = root.presentedViewController(); shown;
         shown = shown->presentedViewController()) {
        if (auto found = std::dynamic_pointer_cast<ui::AlertController>(shown)) dialog = found;
    }
    return dialog;
}

// With avatar importing on, "Import dae" says in the window how an avatar is imported.
TEST_F(AvatarsScreenTest, ImportDaeExplainsTheImportInADialog) {
    ASSERT_TRUE(platform::storage::UserDefaults::standard()
                    .set(AvatarsViewController::debugEnableAvatarImportingKey, true)
                    .ok());
    showInTab();
    const auto& item = screen->navigationItem().rightBarButtonItem;
    ASSERT_TRUE(item && item->action);
    EXPECT_EQ(item->title, "Import dae");
    item->action();
    settle();
    auto dialog = shownDialog(*navigation);
    ASSERT_TRUE(dialog) << "no dialog over the list";
    EXPECT_EQ(dialog->message(), "Drop an avatar archive (.zip) on the window to import it.");
    ASSERT_EQ(dialog->actions().size(), 1u);
    keep("avatars_import_hint.png");
}

// A file dropped on the window that is not imported is explained in a dialog over whatever is
// shown, with the reason; an archive that is imported needs no word.
TEST_F(AvatarsScreenTest, ADroppedFileThatIsNotImportedSaysWhyInTheWindow) {
    const fs::path text = env.home.root() / "notes.txt";
    ASSERT_TRUE(platform::storage::writeAtomically(text, std::string("notes")).ok());
    const fs::path zip = env.home.root() / "Dropped.zip";
    ASSERT_TRUE(test::writeRawZip(zip, {{"Avatar/model_T.fbx", "dropped-bytes"}}));
    showInTab();
    struct Case {
        bool importing;
        fs::path file;
        const char* reason;  // none when imported
    };
    const Case cases[] = {
        {false, zip, "only taken as an avatar archive while avatar importing is on"},
        {true, text, "notes.txt"},
        {true, zip, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + (c.importing ? " importing" : " not importing"));
        ASSERT_TRUE(platform::storage::UserDefaults::standard()
                        .set(AvatarsViewController::debugEnableAvatarImportingKey, c.importing)
                        .ok());
        auto outcome = handleFileDroppedOnWindow(c.file, *navigation);
        settle();
        auto dialog = shownDialog(*navigation);
        EXPECT_EQ(outcome.ok(), c.reason == nullptr);
        if (!c.reason) {
            EXPECT_FALSE(dialog);
            continue;
        }
        ASSERT_TRUE(dialog) << "the refusal is not shown";
        EXPECT_EQ(dialog->alertTitle(), c.file.filename().string() + " was not imported");
        ASSERT_TRUE(dialog->message());
        EXPECT_EQ(*dialog->message(), outcome.error().message);
        EXPECT_NE(dialog->message()->find(c.reason), std::string::npos) << *dialog->message();
        navigation->dismiss(false);
        settle(0.4);
    }
}

}  // namespace

// With "Enable avatar sharing" on, a finished avatar's share button offers the avatar's folder
// in the share panel over the list (without "Save to Videos": a folder is no movie); the
// chosen activity runs and end_sharing is logged with its outcome.
TEST_F(AvatarsScreenTest, TheShareButtonOffersTheAvatarsFolderInTheSharePanel) {
    auto analytics = std::make_shared<platform::cloud::MemorySink>();
    platform::cloud::Analytics::shared().setSink(analytics);
    struct BackToTheFile {
        ~BackToTheFile() { platform::cloud::Analytics::shared().setSink(nullptr); }
    } restoreSink;
    ASSERT_TRUE(platform::storage::UserDefaults::standard()
                    .set(AvatarCell::debugEnableAvatarSharingKey, true)
                    .ok());
    auto pasteboard = std::make_shared<ui::MemoryPasteboard>();
    shareServices.pasteboard = pasteboard;
    shareServices.folderOpener = std::make_shared<platform::system::RecordingFolderOpener>();
    addFinishedAvatar("A", 400);
    showInTab();
    ASSERT_TRUE(settleUntil([&] { return itemCount() == 3; }));
    settle();
    auto mine = cellAt<AvatarCell>(2);
    ASSERT_TRUE(mine);
    ASSERT_TRUE(mine->shareButton()->superview());

    // The tab bar's middle, in the window.
    const auto& bar = tabBar->tabBar();
    const platform::Point onTheTabBar =
        bar->convertPointTo({bar->bounds().midX(), bar->bounds().midY()}, &ui.surface.window());
    auto isInside = [](const ui::ViewPtr& view, const ui::View* ancestor) {
        for (const ui::View* v = view.get(); v; v = v->superview())
            if (v == ancestor) return true;
        return false;
    };
    ASSERT_TRUE(isInside(ui.surface.window().hitTest(onTheTabBar, nullptr), bar.get()));

    ui.tap(*mine->shareButton());
    settle(0.6);
    std::shared_ptr<ui::SharePanel> panel;
    for (const auto& child : ui.surface.window().subviews())
        if (auto found = std::dynamic_pointer_cast<ui::SharePanel>(child)) panel = found;
    ASSERT_TRUE(panel) << "no share panel over the window";
    // The panel is modal: the tab bar under it takes no touch.
    EXPECT_TRUE(isInside(ui.surface.window().hitTest(onTheTabBar, nullptr), panel.get()));
    EXPECT_EQ(panel->file(), avatarsDirectory() / "A");
    std::vector<std::string> offered;
    for (const auto& activity : panel->activities()) offered.push_back(activity.id);
    EXPECT_EQ(offered, (std::vector<std::string>{ui::share_activity::copyFilePath,
                                                 ui::share_activity::openFolder}));
    keep("avatars_share_panel.png");

    panel->perform(ui::share_activity::copyFilePath);
    settle(0.6);
    EXPECT_EQ(pasteboard->string(), (avatarsDirectory() / "A").string());
    EXPECT_FALSE(panel->superview()) << "the panel has gone";
    std::vector<nlohmann::json> endSharing;
    for (const auto& record : analytics->records("event"))
        if (record.value("name", "") == "end_sharing") endSharing.push_back(record["parameters"]);
    ASSERT_EQ(endSharing.size(), 1u);
    EXPECT_EQ(endSharing[0]["status"], true);
    EXPECT_EQ(endSharing[0]["shareType"], ui::share_activity::copyFilePath);
}

// The list publishes its selection to the selected-avatar manager (which the preview follows)
// one turn before it hands the avatar back: the avatar's analytics keys must survive the
// hand-back, so every later event of the road carries them.
TEST_F(AvatarsScreenTest, AnAvatarPickedForThePreviewKeepsItsAnalyticsKeys) {
    using Key = PeAnalytics::PropertyKey;
    addFinishedAvatar("A", 400);
    // A dance that never gets staged: only the analytics matter here.
    auto preview = makePreview();
    delegate->preview = preview;
    showAfterPreview(preview->sharingAnalytics());
    ASSERT_TRUE(settleUntil([&] { return itemCount() == 3; }));
    settle();

    ui.tap(*cellAt<AvatarCell>(2));
    settle(0.4);
    ui.tap(*screen->mainButton());
    settle();
    ASSERT_EQ(delegate->chosen.size(), 1u);
    ASSERT_TRUE(preview->selectedAvatarModel.get());
    EXPECT_EQ(preview->selectedAvatarModel.get()->identifier, "A");
    const auto& analytics = preview->sharingAnalytics();
    ASSERT_TRUE(analytics.count(Key::avatar_id));
    EXPECT_EQ(analytics.at(Key::avatar_id), PeAnalytics::Value(std::string("partner-A")));
    ASSERT_TRUE(analytics.count(Key::avatar_source_type));
    EXPECT_EQ(analytics.at(Key::avatar_source_type), PeAnalytics::Value(std::string("server")));
    EXPECT_EQ(analytics.at(Key::screen_name), PeAnalytics::Value(std::string("preview")));
}

// The road of a deleted avatar: the preview shows the selected avatar, the list opened from it
// ("Change avatar") deletes it, then back. The selection is cleared, and the open preview
// follows it: no avatar, no picture, the main button off, as when none was ever chosen.
TEST_F(AvatarsScreenTest, AnAvatarDeletedFromTheListLeavesThePreviewWithoutIt) {
    addFinishedAvatar("A", 400);
    // Its thumbnail was rendered before.
    std::vector<uint8_t> pixels(4 * 4 * 4, 180);
    auto picture =
        platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, 4, 4, pixels,
                                           platform::image::ColorSpace::deviceRGB);
    ASSERT_TRUE(platform::storage::writeAtomically(avatarsDirectory() / "A" / "thumbnail.png",
                                                   *picture->encodePNG())
                    .ok());
    // A was chosen before; the selection follows the available avatars, as the app starts
    // them.
    ASSERT_TRUE(platform::storage::UserDefaults::standard()
                    .set(LastAvatarModelGetter::keyLastAddedAvatarModelKey, "A")
                    .ok());
    services.avatarAvailableModels->startListen();
    services.selectedAvatarModelManager->startListen();
    auto preview = makePreview();
    delegate->preview = preview;
    auto previewScreen = ui::ViewController::create<ui::ViewController>();
    navigation = ui::ViewController::create<DefaultNavigationController>(previewScreen);
    ui.scene.setRootViewController(navigation);
    ASSERT_TRUE(settleUntil(
        [&] { return preview->selectedAvatarModel.get() && preview->isMainButtonEnable.get(); }));
    ASSERT_EQ(preview->selectedAvatarModel.get()->identifier, "A");
    ASSERT_TRUE(preview->selectedImage.get());

    // "Change avatar": the list again, over the preview; A is removed there.
    screen = ui::ViewController::create<AvatarsViewController>(
        AvatarsViewModel::make(Screen::afterPreview, preview->sharingAnalytics(), services),
        fromRegistry<AvatarsViewController::Services>());
    screen->setDelegate(delegate);
    navigation->pushViewController(screen, false);
    ASSERT_TRUE(settleUntil([&] { return itemCount() == 3; }));
    settle();
    ui.tap(*cellAt<AvatarCell>(2)->removeButton());
    settle();
    std::shared_ptr<BottomSheetAlertViewController> confirm;
    for (auto shown = navigation->presentedViewController(); shown && !confirm;
         shown = shown->presentedViewController()) {
        confirm = std::dynamic_pointer_cast<BottomSheetAlertViewController>(shown);
        for (const auto& child : shown->children())
            if (!confirm)
                confirm = std::dynamic_pointer_cast<BottomSheetAlertViewController>(child);
    }
    ASSERT_TRUE(confirm) << "the delete confirmation";
    ui.tap(*confirm->firstButton());
    ASSERT_TRUE(settleUntil([&] { return itemCount() == 2; }));
    settle();

    // Back to the preview.
    navigation->popViewController(false);
    settle();
    EXPECT_FALSE(services.selectedAvatarModelManager->avatarModel());
    EXPECT_FALSE(preview->selectedAvatarModel.get());
    EXPECT_FALSE(preview->selectedImage.get());
    EXPECT_FALSE(preview->isMainButtonEnable.get());
    EXPECT_EQ(preview->imageButtonTitle.get(), platform::system::localized("previewAddAvatar"));
    EXPECT_FALSE(preview->preparedScene.get());
}
