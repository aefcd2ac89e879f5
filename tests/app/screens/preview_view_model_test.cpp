// ctest-label: dance-screens
#include "app/screens/preview_view_model.h"

#include <gtest/gtest.h>

#include "app/dance/video_generation_model.h"
#include "app/dance/virtual_object.h"
#include "app/screens/processing_view_model.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"
#include "platform/system/localized_strings.h"
#include "screens_test_support.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace std::chrono_literals;
using korvane::test::EventLog;
using Key = PeAnalytics::PropertyKey;
namespace fs = std::filesystem;

namespace {

// What the model did with productions, in order: "start <dance>" / "cancel <dance>".
struct ProductionLog {
    std::vector<std::string> lines;
    std::vector<std::shared_ptr<VideoGenerationModel>> started;
};

class PreviewViewModelTest : public ::testing::Test {
  protected:
    PreviewViewModelTest() {
        services.avatarModel = avatar.publisher();
        services.virtualObject = node.publisher();
        services.log = events.sink();
        services.startProduction = [this](VideoGenerationModel& model) {
            productions.lines.push_back("start " + danceOf(model));
            productions.started.push_back(model.shared_from_this());
        };
        services.cancelProduction = [this](VideoGenerationModel& model) {
            productions.lines.push_back("cancel " + danceOf(model));
        };
        services.dataStore = store;
        std::vector<uint8_t> pixels(4 * 4 * 4, 180);
        auto picture =
            platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, 4, 4, pixels,
                                               platform::image::ColorSpace::deviceRGB);
        thumbnail = home.root() / "thumbnail.png";
        (void)platform::storage::writeAtomically(thumbnail, *picture->encodePNG());
    }
    static std::string danceOf(const VideoGenerationModel& model) {
        return model.videoGenerationInfo().preparedScene.parsedDanceModel.id;
    }

    AvatarModel avatarNamed(const std::string& id, fs::path thumbnailFile = {}) {
        AvatarModel model;
        model.identifier = id;
        model.thumbnailOperation =
            ImageLocalOperationURL(thumbnailFile.empty() ? thumbnail : thumbnailFile);
        model.analyticParams = {{Key::avatar_id, id}};
        return model;
    }
    void parsed(const DanceModel& dance) {
        auto items = store->itemDictionary.get();
        items.insert_or_assign(dance, test::parsedDance(dance.name));
        store->itemDictionary = items;
    }
    std::shared_ptr<PreviewViewModel> makeModel(std::vector<DanceModel> section,
                                                PeAnalytics::Properties analytics = {}) {
        auto model = PreviewViewModel::make(
            salsa, SelectionType<std::vector<DanceModel>>::main(std::move(section)), analytics,
            services);
        turn();
        return model;
    }
    static void turn() {
        for (int i = 0; i < 4; ++i) platform::dispatch::main().drain();
    }

    test::TempHome home;
    fs::path thumbnail;
    DanceModel salsa = test::makeDance("salsa", {{Key::dance_name, std::string("Salsa")}},
                                       fs::path("/videos/salsa-preview.mp4"));
    DanceModel tango = test::makeDance("tango", {{Key::dance_name, std::string("Tango")}});
    platform::reactive::Published<std::optional<AvatarModel>> avatar;
    platform::reactive::Published<std::shared_ptr<VirtualObject>> node;
    std::shared_ptr<DataStore> store = DataStore::make();
    EventLog events;
    ProductionLog productions;
    PreviewViewModel::Services services;
};

}  // namespace

TEST_F(PreviewViewModelTest, WithoutAvatarTheMovieLoopsAndTheMainButtonStaysOff) {
    parsed(salsa);
    auto model = makeModel({});
    // A selection without a list gives a pager with exactly the selected dance.
    ASSERT_EQ(model->dancesPreviewViewModel()->items.get().size(), 1u);
    EXPECT_EQ(model->dancesPreviewViewModel()->items.get()[0], salsa);
    EXPECT_EQ(model->imageButtonTitle.get(), platform::system::localized("previewAddAvatar"));
    EXPECT_FALSE(model->isMainButtonEnable.get());
    EXPECT_TRUE(model->enableLooping.get());
    EXPECT_TRUE(model->sceneViewIsHidden.get());
    EXPECT_FALSE(model->preparedScene.get());
    EXPECT_TRUE(productions.lines.empty());
    EXPECT_EQ(model->sharingAnalytics().at(Key::screen_name),
              PeAnalytics::Value(std::string("preview")));
    EXPECT_EQ(model->sharingAnalytics().at(Key::image_selected), PeAnalytics::Value(false));

    // On screen: the dance's movie plays, looping.
    model->viewIsAppeared = true;
    turn();
    EXPECT_EQ(model->videoUrl.get(), fs::path("/videos/salsa-preview.mp4"));
    EXPECT_TRUE(model->startPlayback.get());
    ASSERT_EQ(events.of(PeAnalytics::Event::preview_screen_viewed).size(), 1u);
    // The viewed event carries the dictionary as the catalogue handed it over.
    EXPECT_FALSE(
        events.of(PeAnalytics::Event::preview_screen_viewed)[0].properties.count(Key::screen_name));
}

TEST_F(PreviewViewModelTest, AnAvatarAndAParsedDanceStartOneProductionOnACopyOfTheNode) {
    parsed(salsa);
    auto model = makeModel({salsa, tango});
    auto shown = VirtualObject::make("/avatars/one.fbx");
    avatar = avatarNamed("one");
    node = shown;
    turn();

    EXPECT_EQ(model->imageButtonTitle.get(), platform::system::localized("previewChangeAvatar"));
    EXPECT_TRUE(model->isMainButtonEnable.get());
    EXPECT_TRUE(model->loading.get());  // until the pager has staged the avatar
    EXPECT_EQ(model->sharingAnalytics().at(Key::avatar_id), PeAnalytics::Value(std::string("one")));
    ASSERT_TRUE(model->preparedScene.get());
    EXPECT_EQ(model->videoUrl.get(), fs::path("/nowhere/salsa-sound.mp4"));
    EXPECT_EQ(productions.lines, (std::vector<std::string>{"start salsa"}));
    // The production never shares the node the pager shows; the pager gets the scene as is.
    const auto& production = *model->videoGenerationModelOfCurrentPreparedScene();
    EXPECT_NE(production.videoGenerationInfo().preparedScene.virtualObject, shown);
    EXPECT_EQ(production.videoGenerationInfo().preparedScene.virtualObject->modelURL(),
              shown->modelURL());
    ASSERT_TRUE(model->dancesPreviewViewModel()->preparedScene.get());
    EXPECT_EQ(model->dancesPreviewViewModel()->preparedScene.get()->virtualObject, shown);

    // The pager staged the scene: the scene shows and the spinner goes.
    model->dancesPreviewViewModel()->isAnimationAdded = true;
    turn();
    EXPECT_FALSE(model->sceneViewIsHidden.get());
    EXPECT_FALSE(model->loading.get());
    EXPECT_FALSE(model->enableLooping.get());
}

// The production the screen starts ahead takes only the CPU the preview the person watches
// leaves: on its own (no start given) the model starts it in the background.
TEST_F(PreviewViewModelTest, TheProductionStartedAheadRunsInTheBackground) {
    services.startProduction = nullptr;
    services.cancelProduction = nullptr;
    parsed(salsa);
    auto model = makeModel({salsa});
    avatar = avatarNamed("one");
    node = VirtualObject::make("/avatars/one.fbx");
    turn();
    auto production = model->videoGenerationModelOfCurrentPreparedScene();
    ASSERT_TRUE(production);
    EXPECT_TRUE(production->alreadyStarted());
    EXPECT_EQ(production->operationQueue().threadPriority(),
              platform::dispatch::ThreadPriority::background);
    model.reset();  // cancels the production, which winds down
    EXPECT_TRUE(test::pumpMainUntil(
        [&] { return production->operationQueue().operationCount() == 0; }, 30s));
}

TEST_F(PreviewViewModelTest, ProductionsRestartOnlyForADifferentScene) {
    parsed(salsa);
    auto model = makeModel({salsa, tango});
    avatar = avatarNamed("one");
    node = VirtualObject::make("/avatars/one.fbx");
    turn();
    ASSERT_EQ(productions.lines, (std::vector<std::string>{"start salsa"}));

    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> expectedLines;  // after the step
        bool sceneExpected;
    };
    const std::vector<Step> steps = {
        {"prefetching another dance republishes an equal scene",
         [&] { parsed(tango); },
         {"start salsa"},
         true},
        {"another avatar with the same model file",
         [&] {
             avatar = avatarNamed("two");
             node = VirtualObject::make("/avatars/one.fbx");
         },
         {"start salsa"},
         true},
        {"scrolling to a dance not parsed yet changes no production",
         [&] {
             auto items = store->itemDictionary.get();
             items.erase(tango);
             store->itemDictionary = items;
             model->didScrollToDance(tango);
         },
         {"start salsa"},
         false},
        {"the new dance's scene cancels the old production",
         [&] { parsed(tango); },
         {"start salsa", "cancel salsa", "start tango"},
         true},
        {"another model file is another scene",
         [&] { node = VirtualObject::make("/avatars/three.fbx"); },
         {"start salsa", "cancel salsa", "start tango", "cancel tango", "start tango"},
         true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        turn();
        EXPECT_EQ(productions.lines, step.expectedLines);
        EXPECT_EQ(model->preparedScene.get().has_value(), step.sceneExpected);
        EXPECT_EQ(model->dancesPreviewViewModel()->preparedScene.get().has_value(),
                  step.sceneExpected);
    }
    ASSERT_EQ(events.of(PeAnalytics::Event::did_scroll_to_dance).size(), 1u);
    EXPECT_EQ(events.of(PeAnalytics::Event::did_scroll_to_dance)[0].properties.at(Key::dance_name),
              PeAnalytics::Value(std::string("Tango")));

    // Released, the model cancels the production it still owns.
    model.reset();
    EXPECT_EQ(productions.lines.back(), "cancel tango");
}

TEST_F(PreviewViewModelTest, TheMainButtonWaitsForASceneAndHandsOverTheRunningProduction) {
    platform::dispatch::ManualTime time;
    parsed(salsa);
    auto model = makeModel({salsa});
    avatar = avatarNamed("one");
    turn();  // no node yet: no scene

    model->tapMainButton();
    model->tapMainButton();  // the second wait replaces the first
    EXPECT_TRUE(model->loading.get());
    time.advance(10ms);
    EXPECT_FALSE(model->segueType.get());

    int segues = 0;
    auto counting = model->segueType.publisher().sink([&](const auto& segue) {
        if (segue) ++segues;
    });
    node = VirtualObject::make("/avatars/one.fbx");
    turn();
    ASSERT_TRUE(model->preparedScene.get());
    time.advance(4ms);
    turn();
    EXPECT_EQ(segues, 0);  // the scene is taken 5 ms after it arrived
    time.advance(1ms);
    turn();
    ASSERT_EQ(segues, 1);
    auto segue = *model->segueType.get();
    ASSERT_EQ(segue.kind, PreviewViewModel::SegueType::Kind::processing);
    EXPECT_EQ(segue.processing->videoGeneration(),
              model->videoGenerationModelOfCurrentPreparedScene());
    EXPECT_FALSE(model->loading.get());
    EXPECT_FALSE(model->isWaitingForScene());
    EXPECT_EQ(segue.processing->sharingAnalytics().at(Key::screen_name),
              PeAnalytics::Value(std::string("processing")));

    // Processing follows that production now: releasing the preview leaves it running.
    const auto lines = productions.lines;
    model.reset();
    EXPECT_EQ(productions.lines, lines);
}

// Scenes that follow each other within 5 ms: the wait takes the last one, and by then the
// production for that scene has replaced the earlier one, so the production handed over is
// the one made for the scene taken. The pager gets each scene as received, not the clone.
TEST_F(PreviewViewModelTest, AWaitTakesTheLastSceneOfABurstWithTheProductionMadeForIt) {
    platform::dispatch::ManualTime time;
    parsed(salsa);
    auto model = makeModel({salsa});
    avatar = avatarNamed("one");
    turn();
    model->tapMainButton();  // no scene yet

    const auto first = VirtualObject::make("/avatars/one.fbx");
    const auto second = VirtualObject::make("/avatars/two.fbx");
    node = first;
    turn();
    time.advance(3ms);
    turn();
    node = second;  // another model file: another scene, 3 ms after the first
    turn();
    EXPECT_EQ(productions.lines,
              (std::vector<std::string>{"start salsa", "cancel salsa", "start salsa"}));
    ASSERT_TRUE(model->dancesPreviewViewModel()->preparedScene.get());
    EXPECT_EQ(model->dancesPreviewViewModel()->preparedScene.get()->virtualObject, second);
    time.advance(4ms);
    turn();
    EXPECT_FALSE(model->segueType.get());  // 5 ms after the first, 4 after the last
    time.advance(1ms);
    turn();
    ASSERT_TRUE(model->segueType.get());
    const auto handed = model->segueType.get()->processing->videoGeneration();
    EXPECT_EQ(handed, productions.started.back());
    EXPECT_EQ(handed, model->videoGenerationModelOfCurrentPreparedScene());
    const auto& recorded = handed->videoGenerationInfo().preparedScene.virtualObject;
    EXPECT_EQ(recorded->modelURL(), fs::path("/avatars/two.fbx"));
    EXPECT_NE(recorded, second);  // the production's own copy of the node
    EXPECT_EQ(productions.lines.size(), 3u);
}

TEST_F(PreviewViewModelTest, AWaitForADanceThatCannotBePreparedEndsInAnAlert) {
    // The selected dance is not in the store: the pager starts preparing it, which fails.
    salsa = test::makeUnpreparableDance("salsa");
    auto model = makeModel({salsa});
    avatar = avatarNamed("one");
    node = VirtualObject::make("/avatars/one.fbx");
    model->tapMainButton();
    ASSERT_TRUE(test::pumpMainUntil([&] { return model->alert.get().has_value(); }));
    EXPECT_FALSE(model->loading.get());
    EXPECT_FALSE(model->isWaitingForScene());
    EXPECT_FALSE(model->segueType.get());
}

// A dance that cannot be prepared while the avatar waits for it: the person reads a plain
// sentence, not the loader's error, and the dance's own movie plays instead of a black card.
TEST_F(PreviewViewModelTest, AFailedDanceSaysSoPlainlyAndPlaysItsMovie) {
    salsa = test::makeUnpreparableDance("salsa");
    salsa.previewOperation =
        std::make_shared<test::FixedURLOperation>(fs::path("/videos/salsa-preview.mp4"));
    auto model = makeModel({salsa});
    model->viewIsAppeared = true;
    avatar = avatarNamed("one");
    node = VirtualObject::make("/avatars/one.fbx");
    ASSERT_TRUE(test::pumpMainUntil([&] { return model->alert.get().has_value(); }));
    turn();
    const auto shown = *model->alert.get();
    EXPECT_EQ(shown.title, "This dance could not be loaded. Try again later.");
    EXPECT_FALSE(shown.message);
    EXPECT_FALSE(model->loading.get());
    EXPECT_EQ(model->videoUrl.get(), fs::path("/videos/salsa-preview.mp4"));
    EXPECT_TRUE(model->enableLooping.get());
    EXPECT_TRUE(model->startPlayback.get());
}

TEST_F(PreviewViewModelTest, MuteFollowsTheUsersChoiceAcrossDisappearance) {
    parsed(salsa);
    auto model = makeModel({salsa});
    model->viewIsAppeared = true;
    turn();
    EXPECT_FALSE(model->isVideoMuted.get());

    model->soundControlTapped();  // the user mutes
    turn();
    EXPECT_TRUE(model->isVideoMuted.get());
    EXPECT_TRUE(model->dancesPreviewViewModel()->isVideoMuted.get());
    auto clicked = events.of(PeAnalytics::Event::sound_button_clicked);
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0].properties.at(Key::status), PeAnalytics::Value(true));
    EXPECT_FALSE(model->sharingAnalytics().count(Key::status));

    struct Case {
        bool userMuted;
        bool mutedWhileAway;
        bool mutedAfterReturn;
    };
    for (const Case c : {Case{true, true, true}, Case{false, true, false}}) {
        if (model->userTapToMuteVideo() != c.userMuted) model->soundControlTapped();
        model->viewIsAppeared = false;
        turn();
        EXPECT_EQ(model->isVideoMuted.get(), c.mutedWhileAway);
        EXPECT_FALSE(model->startPlayback.get());
        model->viewIsAppeared = true;
        turn();
        EXPECT_EQ(model->isVideoMuted.get(), c.mutedAfterReturn) << c.userMuted;
    }
    EXPECT_EQ(events.of(PeAnalytics::Event::sound_button_clicked).back().properties.at(Key::status),
              PeAnalytics::Value(false));
}

TEST_F(PreviewViewModelTest, TheSoundFileIsNotReplacedByALatePreviewFile) {
    parsed(salsa);
    auto model = makeModel({salsa});
    avatar = avatarNamed("one");
    node = VirtualObject::make("/avatars/one.fbx");
    turn();
    ASSERT_EQ(model->videoUrl.get(), fs::path("/nowhere/salsa-sound.mp4"));
    int published = 0;
    auto counting = model->videoUrl.publisher().sink([&](const auto&) { ++published; });
    published = 0;
    model->viewIsAppeared = true;  // the preview file arrives now
    turn();
    EXPECT_EQ(published, 1);  // republished, not replaced
    EXPECT_EQ(model->videoUrl.get(), fs::path("/nowhere/salsa-sound.mp4"));
    // With an avatar the movie waits for the scene to be staged.
    EXPECT_FALSE(model->startPlayback.get());
}

TEST_F(PreviewViewModelTest, PickingAnAvatarMutesAndTheListsAnalyticsReplaceTheScreens) {
    parsed(salsa);
    auto model = makeModel({salsa}, {{Key::position, int64_t{3}}});
    model->tapPickImage();
    EXPECT_TRUE(model->isVideoMuted.get());
    ASSERT_TRUE(model->segueType.get());
    EXPECT_EQ(model->segueType.get()->kind, PreviewViewModel::SegueType::Kind::avatars);
    EXPECT_EQ(events.of(PeAnalytics::Event::select_image_button_clicked).size(), 1u);

    model->didSelectAvatar({{Key::dance_type, std::string("list")}}, avatarNamed("two"));
    turn();
    EXPECT_EQ(model->selectedAvatarModel.get()->identifier, "two");
    EXPECT_FALSE(model->sharingAnalytics().count(Key::position));
    EXPECT_EQ(model->sharingAnalytics().at(Key::screen_name),
              PeAnalytics::Value(std::string("preview")));
    EXPECT_EQ(model->sharingAnalytics().at(Key::avatar_id), PeAnalytics::Value(std::string("two")));

    // A thumbnail that cannot be read clears the picture: the main button goes off.
    model->didSelectAvatar({}, avatarNamed("three", home.root() / "missing.png"));
    turn();
    EXPECT_FALSE(model->selectedImage.get());
    EXPECT_FALSE(model->isMainButtonEnable.get());
}

// The avatar shown is deleted while the preview is open (from the avatar list over it): the
// selection is cleared, and the preview goes back to its state without an avatar. Nothing of
// the deleted avatar can be produced any more, even when its picture arrives late.
TEST_F(PreviewViewModelTest, ADeletedAvatarLeavesThePreviewAsWithoutOne) {
    platform::dispatch::ManualTime time;
    parsed(salsa);
    auto model = makeModel({salsa});
    avatar = avatarNamed("one");
    node = VirtualObject::make("/avatars/one.fbx");
    turn();
    model->viewIsAppeared = true;
    model->dancesPreviewViewModel()->isAnimationAdded = true;
    turn();
    ASSERT_TRUE(model->isMainButtonEnable.get());
    ASSERT_FALSE(model->sceneViewIsHidden.get());
    ASSERT_EQ(productions.lines, (std::vector<std::string>{"start salsa"}));

    // Deleted: the manager clears the avatar, then its node.
    avatar = std::nullopt;
    node = nullptr;
    turn();
    EXPECT_FALSE(model->selectedAvatarModel.get());
    EXPECT_FALSE(model->selectedImage.get());
    EXPECT_FALSE(model->isMainButtonEnable.get());
    EXPECT_EQ(model->imageButtonTitle.get(), platform::system::localized("previewAddAvatar"));
    EXPECT_FALSE(model->loading.get());
    EXPECT_FALSE(model->preparedScene.get());
    EXPECT_FALSE(model->dancesPreviewViewModel()->preparedScene.get());
    EXPECT_TRUE(model->sceneViewIsHidden.get()) << "the deleted avatar still dances";
    EXPECT_TRUE(model->enableLooping.get());
    EXPECT_TRUE(model->startPlayback.get()) << "the dance's movie plays again";
    EXPECT_EQ(model->videoUrl.get(), fs::path("/videos/salsa-preview.mp4"))
        << "the card plays the scene's sound file, not the dance's movie";
    EXPECT_EQ(productions.lines, (std::vector<std::string>{"start salsa", "cancel salsa"}));
    EXPECT_FALSE(model->videoGenerationModelOfCurrentPreparedScene());

    // A tap now hands nothing over.
    int segues = 0;
    auto counting = model->segueType.publisher().sink([&](const auto& segue) {
        if (segue) ++segues;
    });
    model->tapMainButton();
    time.advance(10ms);
    turn();
    EXPECT_EQ(segues, 0);

    // Another avatar: a new scene and its own production.
    avatar = avatarNamed("two");
    node = VirtualObject::make("/avatars/two.fbx");
    turn();
    EXPECT_TRUE(model->isMainButtonEnable.get());
    ASSERT_TRUE(model->preparedScene.get());
    EXPECT_EQ(productions.lines,
              (std::vector<std::string>{"start salsa", "cancel salsa", "start salsa"}));
}
