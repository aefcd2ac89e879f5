// ctest-label: avatars
#include <gtest/gtest.h>

#include "app/avatars/avatar_available_models.h"
#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatars_view_model.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/core/filer.h"
#include "app/dance/virtual_object.h"
#include "app/qubo/qubo_user.h"
#include "platform/cloud/analytics_services.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "preset_services.h"
#include "tests/support/avatar_records.h"
#include "tests/support/partner_service_fixture.h"

using namespace korvane;
using korvane::test::addAvatarRecord;
using korvane::test::pumpMainUntil;
using Item = AvatarItemModel;
using Key = PeAnalytics::PropertyKey;
using Screen = AvatarsViewModel::Screen;
using Segue = AvatarsViewModel::SegueType;
namespace fs = std::filesystem;

namespace {

// Time-outs that run only when the test fires them.
class ManualTimeouts {
  public:
    // Each scheduled task is recorded with a shared live flag. The returned Cancellable only
    // clears that flag, so a cancelled time-out stays in the list but can no longer fire. The
    // lambda captures this, so the fixture's ManualTimeouts must outlive the services that hold
    // the scheduler.
    AvatarsViewModel::TimeoutScheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> task) {
            auto live = std::make_shared<bool>(true);
            pending_.push_back({delay, std::move(task), live});
            return platform::Cancellable([live] { *live = false; });
        };
    }
    // Fires the latest time-out that is still armed; false when there is none.
    bool fireLatest() {
        // Walks back from the newest entry, so the most recently armed task that is still live
        // wins. The flag is cleared before the task runs, so the same entry can never fire twice.
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
            if (*it->live) {
                *it->live = false;
                it->task();
                return true;
            }
        }
        return false;
    }
    // Reads the delay of the last scheduled entry, whether or not it was cancelled. Calling it
    // before anything was scheduled is undefined, since back() on an empty vector is.
    std::chrono::milliseconds latestDelay() const { return pending_.back().delay; }

  private:
    struct Pending {
        std::chrono::milliseconds delay;
        std::function<void()> task;
        std::shared_ptr<bool> live;
    };
    // Entries are never removed, so fired and cancelled time-outs stay here with their flags
    // cleared.
    std::vector<Pending> pending_;
};

// A 2 by 2 RGBA8 image needs 2 * 2 * 4 = 16 bytes, all set to 200. The result of fromPixels is
// dereferenced, so the layout and the size must agree. Its width of 2 is what the thumbnail tests
// read back from disk.
platform::image::Image picture() {
    std::vector<uint8_t> pixels(2 * 2 * 4, 200);
    return *platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, 2, 2, pixels,
                                               platform::image::ColorSpace::deviceRGB);
}

class AvatarsViewModelTest : public ::testing::Test {
  protected:
    // The memory sink is installed before any model exists, so events logged during creation are
    // recorded too. The scheduler is swapped for the manual one, and the 1500 ms thumbnail
    // time-out is the delay the thumbnail tests expect to see armed.
    AvatarsViewModelTest() {
        platform::cloud::Analytics::shared().setSink(analytics);
        services =
            test::presetAvatarServices(AvatarManager::make(env.provider(), &QuboUser::shared()));
        services.scheduleTimeout = timeouts.scheduler();
        services.thumbnailTimeout = std::chrono::milliseconds(1500);
    }
    // Detaches the sink, so the shared analytics stops recording into this fixture's sink once the
    // test ends.
    ~AvatarsViewModelTest() override { platform::cloud::Analytics::shared().setSink(nullptr); }

    // Subscribes to screenshot requests and keeps only the non-empty ones, in order. Storing the
    // subscription in requestWatch keeps it alive after this returns. A second call replaces it,
    // so only the latest model's requests are collected.
    std::shared_ptr<AvatarsViewModel> makeModel(Screen screen = Screen::afterPreview,
                                                PeAnalytics::Properties params = {}) {
        auto made = AvatarsViewModel::make(screen, std::move(params), services);
        requestWatch = made->makeScreenshotForObjetPublisher().sink([this](const auto& request) {
            if (request) requests.push_back(*request);
        });
        return made;
    }

    // Waits until the list holds this many entries.
    void waitForItems(const AvatarsViewModel& model, size_t count) {
        // On a time-out, the failure message prints the size actually reached.
        ASSERT_TRUE(pumpMainUntil([&] { return model.items().size() == count; }))
            << model.items().size();
    }

    // Names of all recorded events, in the order they were logged.
    std::vector<std::string> events() const {
        std::vector<std::string> names;
        for (const auto& record : analytics->records("event")) names.push_back(record["name"]);
        return names;
    }
    // Parameters of the most recent event; at least one event must have been logged.
    nlohmann::json lastEventParameters() const {
        return analytics->records("event").back()["parameters"];
    }

    // Store records show up in the list as server-sourced avatars, so expected entries are built
    // the same way: from a preset, with the source changed.
    Item serverItem(const std::string& id) {
        AvatarModel model = AvatarModel::preset(id);
        model.sourceType = AvatarModel::DataSourceType::server;
        return Item::avatar(model);
    }
    // The first default preset, which presetAvatarServices sets to dorel_qubo_lie.
    Item presetItem() { return Item::avatar(services.defaultPreset.front()); }

    // env is declared first, so it is built before the constructor body asks it for a provider.
    test::PartnerTestEnvironment env;
    std::shared_ptr<platform::cloud::MemorySink> analytics =
        std::make_shared<platform::cloud::MemorySink>();
    ManualTimeouts timeouts;
    AvatarsViewModel::Services services;
    std::vector<AvatarsViewModel::ScreenshotRequest> requests;
    // Declared last, so it is destroyed first, ending the subscription before the requests vector
    // it writes to goes away.
    platform::Cancellable requestWatch;
};

}  // namespace

// Expected order below: the add entry, the preset, then the unfinished records (B, C, E) before
// the finished ones (A, D). Within each group, entries run by descending third field. Record C's
// partner and scan ids reach its failed entry.
TEST_F(AvatarsViewModelTest, StartsWithTheAddEntryAndThePresetThenListsTheStore) {
    addAvatarRecord({"A", "finished", 400});
    addAvatarRecord({"B", "processing", 300});
    addAvatarRecord({"C", "failed", 200, "partner-c", "scan-c"});
    addAvatarRecord({"D", "finished", 100});
    addAvatarRecord({"E", "downloading", 50});
    auto model = makeModel();
    // Before the store has been read, the list holds only the two fixed entries.
    EXPECT_EQ(model->items(), (std::vector<Item>{Item::addAvatar(), presetItem()}));

    // Five records plus the two fixed entries give 7.
    waitForItems(*model, 7);
    EXPECT_EQ(model->items(),
              (std::vector<Item>{Item::addAvatar(), presetItem(), Item::processing("B"),
                                 Item::failedAvatar({"C", "partner-c", "scan-c"}),
                                 Item::downloading("E"), serverItem("A"), serverItem("D")}));
}

TEST_F(AvatarsViewModelTest, AnEmptyStoreKeepsTheFirstList) {
    auto model = makeModel();
    // Waits for the manager to start listening, then drains the main queue six times, so any late
    // update would have landed before the list is checked.
    ASSERT_TRUE(pumpMainUntil([&] { return services.avatarManager->alreadyStartListen(); }));
    for (int turn = 0; turn < 6; ++turn) platform::dispatch::main().drain();
    EXPECT_EQ(model->items(), (std::vector<Item>{Item::addAvatar(), presetItem()}));
}

TEST_F(AvatarsViewModelTest, TheScreenKindFixesButtonSelectionAndScreenName) {
    struct Case {
        Screen screen;
        std::string screenName;
        bool hiddenButton;
        bool globalSelection;
    };
    // The screen_name passed in is replaced by the screen kind's own name, while other parameters
    // such as dance_name pass through unchanged. The tab bar hides the main button and turns
    // global selection off; the after-preview screen does the reverse.
    const Case cases[] = {{Screen::tabBar, "avatars:tab", true, false},
                          {Screen::afterPreview, "avatars", false, true}};
    for (const auto& c : cases) {
        auto model = makeModel(c.screen, {{Key::screen_name, std::string("preview")},
                                          {Key::dance_name, std::string("Salsa")}});
        EXPECT_EQ(model->screen(), c.screen);
        EXPECT_EQ(model->sharingAnalytics().at(Key::screen_name), PeAnalytics::Value(c.screenName));
        EXPECT_EQ(model->sharingAnalytics().at(Key::dance_name),
                  PeAnalytics::Value(std::string("Salsa")));
        EXPECT_EQ(model->isHiddenMainButton(), c.hiddenButton);
        EXPECT_EQ(model->enableGlobalSelection(), c.globalSelection);
        // Whatever the screen, a new model starts with the main button off and no segue.
        EXPECT_FALSE(model->mainButtonIsEnabled());
        EXPECT_FALSE(model->segueType().has_value());
    }
}

TEST_F(AvatarsViewModelTest, TappingTheAddEntryAsksForCreationEachTime) {
    auto model = makeModel();
    int segues = 0;
    // Counts only non-empty segue publications.
    auto watch =
        model->segueTypePublisher().sink([&](const auto& segue) { segues += segue ? 1 : 0; });
    // Selecting the preset first enables the main button, so the next checks show the add entry
    // clearing it.
    model->didSelect(presetItem());
    ASSERT_TRUE(model->mainButtonIsEnabled());

    model->didSelect(Item::addAvatar());
    EXPECT_EQ(model->segueType(), Segue::addNewAvatar());
    EXPECT_FALSE(model->mainButtonIsEnabled());
    EXPECT_FALSE(model->highlightedItem().has_value());
    // A second tap publishes the same segue again, so segues reaches 2 although the value did not
    // change.
    model->didSelect(Item::addAvatar());
    EXPECT_EQ(segues, 2);
    // Every tap is logged, the preset's included, which gives three events.
    EXPECT_EQ(events(), (std::vector<std::string>(3, "did_tap_avatar_cell")));
    EXPECT_EQ(lastEventParameters()["avatar_cell_type"], "addAvatar");
}

TEST_F(AvatarsViewModelTest, UnfinishedEntriesDisableTheMainButtonAndChooseNothing) {
    auto model = makeModel();
    // Each round first selects the preset so the main button is on. It then shows that the
    // unfinished entry becomes the selected item but is not highlighted, turns the button off, and
    // leaves tapMain with no segue.
    for (const auto& item :
         {Item::processing("P"), Item::downloading("D"), Item::failedAvatar({"F", "", ""})}) {
        model->didSelect(presetItem());
        model->didSelect(item);
        EXPECT_FALSE(model->mainButtonIsEnabled());
        EXPECT_FALSE(model->highlightedItem().has_value());
        EXPECT_EQ(model->selectedItem(), item);
        model->tapMain();
        EXPECT_FALSE(model->segueType().has_value());
    }
    // Only the last round's event is checked, which is the failed entry's.
    EXPECT_EQ(lastEventParameters()["avatar_cell_type"], "failed");
    // Tapping the preset alone chose nothing; only tapMain with a highlighted avatar stores a
    // choice.
    EXPECT_FALSE(services.selectedAvatarModelManager->avatarModel().has_value());
}

TEST_F(AvatarsViewModelTest, TappingAnAvatarThenContinueSelectsIt) {
    addAvatarRecord({"A", "finished", 400, "partner-a"});
    auto model = makeModel();
    // One record plus the two fixed entries; the record's entry sits at index 2.
    waitForItems(*model, 3);
    const Item avatar = model->items()[2];

    model->tapMain();
    EXPECT_FALSE(model->segueType().has_value()) << "nothing selected yet";
    model->didSelect(avatar);
    EXPECT_TRUE(model->mainButtonIsEnabled());
    EXPECT_EQ(model->highlightedItem(), avatar);
    // Continue sets a preview segue, stores the avatar in the selected-model manager and writes
    // its local identifier, A, to the user defaults.
    model->tapMain();

    EXPECT_EQ(model->segueType(), Segue::preview(*avatar.avatarModel()));
    EXPECT_EQ(services.selectedAvatarModelManager->avatarModel(), *avatar.avatarModel());
    EXPECT_EQ(platform::storage::UserDefaults::standard().text("keyLastAddedAvatarModelKey"), "A");
    auto records = analytics->records("event");
    // Exactly two events: the tap, then the selection. Both carry the record's fourth field,
    // partner-a, as avatar_id, not the local identifier.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["name"], "did_tap_avatar_cell");
    EXPECT_EQ(records[0]["parameters"]["avatar_cell_type"], "avatar");
    EXPECT_EQ(records[0]["parameters"]["avatar_source_type"], "server");
    EXPECT_EQ(records[0]["parameters"]["avatar_id"], "partner-a");
    EXPECT_EQ(records[1]["name"], "did_select_item");
    EXPECT_EQ(records[1]["parameters"]["avatar_id"], "partner-a");
    EXPECT_FALSE(records[1]["parameters"].contains("avatar_cell_type"));
}

TEST_F(AvatarsViewModelTest, ConfirmingADeleteLogsItThenDeletesAvatarFilesAndPartnerAvatar) {
    addAvatarRecord({"A", "finished", 400, "partner-a"});
    // Registers the partner-side avatar so that its deletion can be observed below.
    env.service.createAvatar("partner-a");
    auto model = makeModel();
    waitForItems(*model, 3);
    const AvatarModel avatar = *model->items()[2].avatarModel();

    // Only builds the alert; nothing is deleted until its first action runs.
    model->showDeleteAlert(avatar.identifier, avatar.analyticParams);
    auto alert = model->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Delete this avatar?");
    EXPECT_FALSE(alert->message.has_value());
    EXPECT_EQ(alert->style, Alert::Style::actionSheet);
    EXPECT_EQ(alert->first.title, "Delete");
    EXPECT_EQ(alert->first.style, Alert::Action::Style::defaultStyle);
    ASSERT_TRUE(alert->second);
    EXPECT_EQ(alert->second->title, "Cancel");
    EXPECT_TRUE(services.avatarManager->items().size() == 1)
        << "nothing deleted before the confirmation";

    // The removal event is logged at once, as the check right after shows. The list update and the
    // partner deletion happen later on the main queue and are waited for.
    alert->first.run();
    EXPECT_EQ(events(), std::vector<std::string>{"did_remove_item"});
    EXPECT_EQ(lastEventParameters()["avatar_id"], "partner-a");
    EXPECT_EQ(lastEventParameters()["avatar_source_type"], "server");
    waitForItems(*model, 2);
    EXPECT_TRUE(pumpMainUntil(
        [&] { return env.service.deletedAvatars() == std::vector<std::string>{"partner-a"}; }));
}

TEST_F(AvatarsViewModelTest, CancellingADeleteChangesNothing) {
    addAvatarRecord({"F", "failed", 400});
    auto model = makeModel();
    waitForItems(*model, 3);
    model->showDeleteAlert("F", {});
    // The cancel action prints dontDelete, which is captured to confirm that it ran.
    testing::internal::CaptureStdout();
    model->alert()->second->run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "dontDelete\n");
    // Four drains give any deletion a chance to arrive; the list still has three entries and
    // nothing is logged.
    for (int turn = 0; turn < 4; ++turn) platform::dispatch::main().drain();
    EXPECT_EQ(model->items().size(), 3u);
    EXPECT_TRUE(events().empty());
}

TEST_F(AvatarsViewModelTest, ADeleteConfirmedAfterTheListIsGoneDoesNothingAndReportsNothing) {
    addAvatarRecord({"A", "finished", 400, "partner-a"});
    auto model = makeModel();
    waitForItems(*model, 3);
    model->showDeleteAlert("A", {{Key::avatar_id, std::string("partner-a")}});
    // The alert is copied out so that it outlives the model.
    auto alert = *model->alert();

    testing::internal::CaptureStdout();
    // Releasing the only handle destroys the model, as the deinit message shows. The confirmation
    // run afterwards then neither logs nor deletes.
    model.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "deinit AvatarsViewModel\n");
    alert.first.run();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(services.avatarManager->items().size(), 1u);
}

TEST_F(AvatarsViewModelTest, DeletingTheHighlightedAvatarClearsTheSelection) {
    addAvatarRecord({"A", "finished", 400});
    addAvatarRecord({"B", "finished", 300});
    auto model = makeModel();
    waitForItems(*model, 4);
    const Item a = model->items()[2];
    model->didSelect(a);
    ASSERT_TRUE(model->mainButtonIsEnabled());

    // Deleting another avatar keeps A highlighted and the main button on.
    model->showDeleteAlert("B", {});
    model->alert()->first.run();
    waitForItems(*model, 3);
    EXPECT_EQ(model->highlightedItem(), a) << "another avatar's deletion keeps the selection";
    EXPECT_TRUE(model->mainButtonIsEnabled());

    // Deleting the highlighted avatar clears the highlight, the selection and the button, and a
    // later tapMain chooses nothing.
    model->showDeleteAlert("A", {});
    model->alert()->first.run();
    waitForItems(*model, 2);
    EXPECT_FALSE(model->highlightedItem().has_value());
    EXPECT_FALSE(model->mainButtonIsEnabled());
    EXPECT_FALSE(model->selectedItem().has_value());
    model->tapMain();
    EXPECT_FALSE(model->segueType().has_value());
    EXPECT_FALSE(services.selectedAvatarModelManager->avatarModel().has_value());
}

TEST_F(AvatarsViewModelTest, RetakeAsksForCreationAndKeepsTheFailedEntry) {
    addAvatarRecord({"F", "failed", 400});
    auto model = makeModel();
    waitForItems(*model, 3);
    model->didSelect(presetItem());
    // Retake behaves like the add entry: an add-avatar segue, the button off and no highlight.
    model->retake();
    EXPECT_EQ(model->segueType(), Segue::addNewAvatar());
    EXPECT_FALSE(model->mainButtonIsEnabled());
    EXPECT_FALSE(model->highlightedItem().has_value());
    // After four drains the failed entry is still in place. Its ids are empty because record F
    // gave none.
    for (int turn = 0; turn < 4; ++turn) platform::dispatch::main().drain();
    EXPECT_EQ(model->items()[2], Item::failedAvatar({"F", "", ""}));
}

TEST_F(AvatarsViewModelTest, SharingPublishesTheAvatarsFolder) {
    auto model = makeModel();
    model->shareAvatar(avatarsDirectory() / "A");
    EXPECT_EQ(model->shareAvatarURL(), avatarsDirectory() / "A");
}

TEST_F(AvatarsViewModelTest, MissingThumbnailsAreRequestedOneAtATimeWhileOnScreen) {
    addAvatarRecord({"older", "finished", 100});
    addAvatarRecord({"pictured", "finished", 150});
    addAvatarRecord({"newer", "finished", 200});
    // pictured already has a thumbnail file, so it is never requested; only newer and older are
    // rendered.
    ASSERT_TRUE(platform::storage::createFolders(avatarsDirectory() / "pictured").ok());
    ASSERT_TRUE(platform::storage::writeAtomically(
                    avatarsDirectory() / "pictured" / "thumbnail.png", std::string("old picture"))
                    .ok());
    auto model = makeModel();
    waitForItems(*model, 5);
    // The items are listed, yet no render is asked for while the view has not appeared.
    for (int turn = 0; turn < 4; ++turn) platform::dispatch::main().drain();
    EXPECT_TRUE(requests.empty()) << "nothing is rendered while the list is not on screen";

    model->setViewDidAppeared(true);
    // Appearing starts the queue with one request, newer first. It carries an object not yet
    // loaded for the avatar's model_T.fbx and arms the 1500 ms time-out.
    ASSERT_TRUE(pumpMainUntil([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests[0].avatar.identifier, "newer");
    EXPECT_EQ(requests[0].object->modelURL(), avatarsDirectory() / "newer" / "model_T.fbx");
    EXPECT_EQ(requests[0].object->info().loadingStatus, VirtualObject::LoadingType::notLoaded);
    EXPECT_EQ(timeouts.latestDelay(), std::chrono::milliseconds(1500));

    // Saving writes thumbnail.png and refreshes that avatar's tile. Only then is the next avatar,
    // older, requested.
    EXPECT_TRUE(model->saveThumbnail(picture(), requests[0].avatar).ok());
    auto written = platform::image::Image::load(avatarsDirectory() / "newer" / "thumbnail.png");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width(), 2);
    EXPECT_EQ(model->updateThubnalImageCell(), requests[0].avatar);
    ASSERT_TRUE(pumpMainUntil([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests[1].avatar.identifier, "older");

    EXPECT_TRUE(model->saveThumbnail(picture(), requests[1].avatar).ok());
    // After the second save, no avatar is left in the queue.
    EXPECT_EQ(model->nextElementManager().nextElement(), std::nullopt);
    // Hiding and showing the list again scans once more, but every avatar now has a picture, so no
    // request follows.
    model->setViewDidAppeared(false);
    model->setViewDidAppeared(true);
    for (int turn = 0; turn < 4; ++turn) platform::dispatch::main().drain();
    EXPECT_EQ(requests.size(), 2u) << "every avatar has its picture now";
    // Each save cancelled its time-out through the Cancellable, so no live entry remains to fire.
    EXPECT_FALSE(timeouts.fireLatest()) << "each picture disarmed its time-out";
}

TEST_F(AvatarsViewModelTest, ARenderThatNeverReportsBackIsGivenUp) {
    addAvatarRecord({"older", "finished", 100});
    addAvatarRecord({"newer", "finished", 200});
    auto model = makeModel();
    waitForItems(*model, 4);
    model->setViewDidAppeared(true);
    ASSERT_TRUE(pumpMainUntil([&] { return requests.size() == 1; }));

    testing::internal::CaptureStdout();
    // Firing the armed time-out gives up on newer and moves the queue on to older. Whatever it
    // prints is captured and dropped.
    ASSERT_TRUE(timeouts.fireLatest());
    (void)testing::internal::GetCapturedStdout();
    ASSERT_TRUE(pumpMainUntil([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests[1].avatar.identifier, "older");

    // The late picture is kept, but the render in work goes on undisturbed.
    EXPECT_TRUE(model->saveThumbnail(picture(), requests[0].avatar).ok());
    EXPECT_TRUE(fs::exists(avatarsDirectory() / "newer" / "thumbnail.png"));
    EXPECT_EQ(model->updateThubnalImageCell(), requests[0].avatar);
    // The avatar in work is still older, the one requested after the time-out.
    EXPECT_EQ(model->nextElementManager().nextElement(), requests[1].avatar);

    // Saving older's picture empties the queue.
    EXPECT_TRUE(model->saveThumbnail(picture(), requests[1].avatar).ok());
    EXPECT_EQ(model->nextElementManager().nextElement(), std::nullopt);
}

TEST_F(AvatarsViewModelTest, AThumbnailThatCannotBeStoredKeepsTheOldOneAndSaysSo) {
    addAvatarRecord({"older", "finished", 100});
    addAvatarRecord({"newer", "finished", 200});
    auto model = makeModel();
    waitForItems(*model, 4);
    model->setViewDidAppeared(true);
    ASSERT_TRUE(pumpMainUntil([&] { return requests.size() == 1; }));

    // A render that gave no picture: the thumbnail already there stays.
    const fs::path newer = avatarsDirectory() / "newer" / "thumbnail.png";
    // The file is written only after newer was requested, so newer is not skipped for already
    // having a picture.
    ASSERT_TRUE(platform::storage::createFolders(newer.parent_path()).ok());
    ASSERT_TRUE(platform::storage::writeAtomically(newer, std::string("old picture")).ok());
    testing::internal::CaptureStdout();
    // Saving an empty Image returns a failure and prints a message that names the avatar.
    auto noPicture = model->saveThumbnail(platform::image::Image(), requests[0].avatar);
    auto printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(noPicture.ok());
    EXPECT_NE(printed.find("Could not store the thumbnail of avatar newer"), std::string::npos)
        << printed;
    EXPECT_EQ(platform::storage::readText(newer).valueOr(""), "old picture");
    // The queue still moves on, so one bad avatar does not stop the others.
    ASSERT_TRUE(pumpMainUntil([&] { return requests.size() == 2; }));

    // A file that cannot be written: the failure comes back instead of passing for success.
    const fs::path older = avatarsDirectory() / "older" / "thumbnail.png";
    // A folder created under the thumbnail's path puts a directory where thumbnail.png would go,
    // so the write fails and the directory is left as it was. The queue still runs empty
    // afterwards.
    ASSERT_TRUE(platform::storage::createFolders(older / "in the way").ok());
    testing::internal::CaptureStdout();
    auto unwritable = model->saveThumbnail(picture(), requests[1].avatar);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_FALSE(unwritable.ok());
    EXPECT_TRUE(fs::is_directory(older / "in the way"));
    EXPECT_EQ(model->nextElementManager().nextElement(), std::nullopt);
}

TEST_F(AvatarsViewModelTest, ANewlyFinishedAvatarJoinsTheQueueBehindTheRenderInWork) {
    addAvatarRecord({"first", "finished", 100});
    auto model = makeModel();
    waitForItems(*model, 3);
    model->setViewDidAppeared(true);
    ASSERT_TRUE(pumpMainUntil([&] { return requests.size() == 1; }));

    // A second finished avatar arrives while first is being rendered. The list grows to 4, but no
    // new request is made until first's picture is saved, and then second is requested.
    services.avatarManager->saveAvatar("second", true);
    waitForItems(*model, 4);
    for (int turn = 0; turn < 4; ++turn) platform::dispatch::main().drain();
    EXPECT_EQ(requests.size(), 1u) << "the render in work continues";

    EXPECT_TRUE(model->saveThumbnail(picture(), requests[0].avatar).ok());
    ASSERT_TRUE(pumpMainUntil([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests[1].avatar.identifier, "second");
}
