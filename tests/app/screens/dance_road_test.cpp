// ctest-label: dance-screens
// The dance road without a window: catalogue tap → preview (the avatar staged on the pager's
// stage) → main button → processing follows a real production of a two-second dance →
// share screen saves the movie into a temporary Videos folder → close.
#include <gtest/gtest.h>

#include "app/dance/record_settings.h"
#include "app/dance/video_generation_model.h"
#include "app/dance/virtual_object.h"
#include "app/screens/dance_scene_stage.h"
#include "app/screens/dance_view_model.h"
#include "app/screens/preview_view_model.h"
#include "app/screens/processing_view_model.h"
#include "app/screens/share_view_model.h"
#include "app/screens/video_sharing.h"
#include "platform/dispatch/main_loop.h"
#include "platform/media/photo_library.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "screens_test_support.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/production_fixture.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace std::chrono_literals;
using korvane::test::EventLog;
using Key = PeAnalytics::PropertyKey;
namespace fs = std::filesystem;

TEST(DanceRoad, FromTheCatalogueToASavedVideo) {
    test::TempHome home;
    test::ProductionFixture fixture{home.root() / "fixture", 2.5};
    EventLog events;

    // The catalogue: one tab with the fixture's dance.
    DanceModel dance = test::makeDance("dance", {{Key::dance_name, std::string("Fixture")}});
    platform::reactive::Published<DanceCollections> catalogue;
    platform::reactive::Published<bool> showCell{false};
    DanceViewModel::Services catalogueServices;
    catalogueServices.catalogue = catalogue.publisher();
    catalogueServices.showCell = showCell.publisher();
    catalogueServices.currentShowCell = [] { return false; };
    catalogueServices.makeDance = [&](const DanceDocument&) { return std::optional(dance); };
    catalogueServices.now = [] { return std::chrono::system_clock::now(); };
    catalogueServices.log = events.sink();
    auto danceModel = DanceViewModel::make(catalogueServices);
    catalogue = DanceCollections{{Tab{"main", "Popular"}, {DanceDocument{"dance", {}}}}};
    ASSERT_TRUE(test::pumpMainUntil([&] {
        auto sections = danceModel->collections.get();
        return !sections.empty() && !sections[0].items.empty();
    }));

    // Tap on the dance.
    danceModel->selectItem(dance, SelectionType<IndexPath>::main({0, 0}));
    auto toPreview = danceModel->segueType.get();
    ASSERT_TRUE(toPreview);

    // The preview with the avatar selected; the dance is already prepared in its store.
    auto thumbnail = home.root() / "thumbnail.png";
    ASSERT_TRUE(platform::storage::writeAtomically(
        thumbnail, *test::solidImage(8, 8, platform::Color{0.5, 0.5, 0.5, 1}).encodePNG()));
    AvatarModel avatarModel;
    avatarModel.identifier = "fixture";
    avatarModel.thumbnailOperation = ImageLocalOperationURL(thumbnail);
    platform::reactive::Published<std::optional<AvatarModel>> avatar{avatarModel};
    platform::reactive::Published<std::shared_ptr<VirtualObject>> node{
        VirtualObject::make(fixture.files.avatar)};
    PreviewViewModel::Services previewServices;
    previewServices.avatarModel = avatar.publisher();
    previewServices.virtualObject = node.publisher();
    previewServices.log = events.sink();
    previewServices.dataStore = DataStore::make();
    auto items = previewServices.dataStore->itemDictionary.get();
    items.insert_or_assign(dance, fixture.dance());
    previewServices.dataStore->itemDictionary = items;
    auto preview = PreviewViewModel::make(toPreview->model, toPreview->selection,
                                          danceModel->sharingAnalytics(), previewServices);
    preview->viewIsAppeared = true;

    // The pager stages each scene it is given, as its screen does.
    auto pager = preview->dancesPreviewViewModel();
    auto stage = DanceSceneStage::make(std::make_shared<DefaultSceneView>(), pager);
    auto staging = pager->preparedScene.publisher().sink([&](const auto& scene) {
        if (scene) {
            ASSERT_TRUE(stage->stage(*scene));
        }
    });
    ASSERT_TRUE(test::pumpMainUntil([&] { return !preview->sceneViewIsHidden.get(); }));
    EXPECT_EQ(stage->sceneView()->object(), node.get());
    EXPECT_FALSE(preview->loading.get());
    EXPECT_TRUE(preview->isMainButtonEnable.get());
    ASSERT_TRUE(preview->videoGenerationModelOfCurrentPreparedScene());

    // Main button → processing, which follows the production already under way.
    preview->tapMainButton();
    ASSERT_TRUE(test::pumpMainUntil([&] { return preview->segueType.get().has_value(); }));
    auto processing = preview->segueType.get()->processing;
    ASSERT_TRUE(processing);
    std::vector<double> progress;
    auto following = processing->currentProgress.publisher().sink(
        [&](const double& value) { progress.push_back(value); });
    processing->bind();
    ASSERT_TRUE(test::pumpMainUntil([&] { return processing->segueType.get().has_value(); }, 180s));
    ASSERT_EQ(processing->segueType.get(), ProcessingViewModel::SegueType::shareView)
        << (processing->alert.get() ? processing->alert.get()->message.value_or("") : "");
    EXPECT_GT(progress.back(), 0.9);
    EXPECT_EQ(platform::storage::UserDefaults::standard().integerValue("numberOfRecordedVideo"), 1);

    // Share: the movie is saved on arrival.
    ShareViewModel::Services shareServices;
    shareServices.log = events.sink();
    auto share = ShareViewModel::make(processing->sharingAnalytics(), shareServices);
    EXPECT_EQ(share->selectedItem().url, RecordSettings::video().outputURL().valueOr({}));
    share->save();
    auto request = share->share.get();
    ASSERT_TRUE(request);
    auto library = platform::media::PhotoLibrary::standard();
    EXPECT_TRUE(library.folder().string().starts_with(home.root().string()));
    std::optional<SaveOutcome> saved;
    saveVideoToPhotos(request->url, request->params, library, events.sink(),
                      [&](const SaveOutcome& outcome) {
                          share->saveFinished(outcome.success, outcome.reason);
                          saved = outcome;
                      });
    ASSERT_TRUE(test::pumpMainUntil([&] { return saved.has_value(); }));
    ASSERT_TRUE(saved->success) << saved->reason.value_or("");
    EXPECT_TRUE(share->isSaved.get());

    // A valid H.264 + AAC MP4.
    auto probe = test::probeMovie(*saved->saved);
    ASSERT_FALSE(probe.is_null());
    EXPECT_EQ(test::probeStream(probe, "video").value("codec_name", ""), "h264");
    EXPECT_EQ(test::probeStream(probe, "audio").value("codec_name", ""), "aac");
    EXPECT_NE(probe["format"].value("format_name", "").find("mp4"), std::string::npos);

    // The analytics of the whole road carry the dance and the screens' names.
    auto endSaving = events.of(PeAnalytics::Event::end_saving);
    ASSERT_EQ(endSaving.size(), 1u);
    EXPECT_EQ(endSaving[0].properties.at(Key::screen_name),
              PeAnalytics::Value(std::string("share_screen")));
    EXPECT_EQ(endSaving[0].properties.at(Key::dance_name),
              PeAnalytics::Value(std::string("Fixture")));
    EXPECT_EQ(endSaving[0].properties.at(Key::position), PeAnalytics::Value(int64_t{0}));

    // Close leads back.
    share->segueType = ShareViewModel::SegueType::close;
    EXPECT_EQ(share->segueType.get(), ShareViewModel::SegueType::close);
}
