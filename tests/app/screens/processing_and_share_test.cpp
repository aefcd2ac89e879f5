// ctest-label: dance-screens
#include <gtest/gtest.h>

#include "app/dance/video_generation_model.h"
#include "app/dance/virtual_object.h"
#include "app/screens/processing_view_model.h"
#include "app/screens/share_view_model.h"
#include "app/screens/video_sharing.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/address_opener.h"
#include "platform/system/application.h"
#include "platform/system/localized_strings.h"
#include "screens_test_support.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using korvane::test::EventLog;
using Key = PeAnalytics::PropertyKey;
namespace fs = std::filesystem;

namespace {

// Drains the main loop three times in a row, so that work posted by tasks run in one pass gets
// further passes before the test reads any published value.
void turnMainLoop() {
    for (int i = 0; i < 3; ++i) platform::dispatch::main().drain();
}

// Reads the persistent counter the processing model updates when a production finishes without
// error and without a confirmed close; the tests below expect 1 after a success and 0 after a
// failure or a cancel.
int64_t recordedVideoCount() {
    return platform::storage::UserDefaults::standard().integerValue(
        ProcessingViewModel::numberOfRecordedVideoKey);
}

// Builds a processing model over one production made from the parsed salsa dance and a virtual
// object; the services only count calls, so no real production runs and the test drives progress,
// errors and the end by hand.
class ProcessingTest : public ::testing::Test {
  protected:
    // Binds the model and turns the loop before returning, so the model has already reacted to the
    // production's current state, such as a production that has already finished.
    std::shared_ptr<ProcessingViewModel> makeModel() {
        ProcessingViewModel::Services services;
        services.startProduction = [this](VideoGenerationModel&) { ++starts; };
        services.cancelProduction = [this](VideoGenerationModel&) { ++cancels; };
        services.requestPermission = [this] { ++asks; };
        auto model = ProcessingViewModel::make(
            production, {{Key::screen_name, std::string("preview")}}, services);
        model->bind();
        turnMainLoop();
        return model;
    }

    // Declared before production, so by member order the temporary home exists before the
    // production is made and is torn down after it.
    test::TempHome home;
    std::shared_ptr<VideoGenerationModel> production =
        VideoGenerationModel::make(VideoGenerationInfo{
            PreparedScene{test::parsedDance("salsa"), VirtualObject::make("/a.fbx")}});
    // Kept for the fixture's whole life: the permission test resets asks for each case but not
    // starts, which is why it expects one start per case at the end.
    int starts = 0, cancels = 0, asks = 0;
};

}  // namespace

TEST_F(ProcessingTest, ThePermissionIsAskedOnceAboveThirtyPercentAfterTwoVideos) {
    struct Case {
        const char* name;
        int64_t recordedBefore;
        std::vector<double> progress;
        int64_t recordedDuring;  // set after the first value
        int expectedAsks;
    };
    // The ask needs progress strictly above 0.3 and a count of at least two when the first value
    // arrives. In the jump case, 0.1 does not ask, 0.95 asks and 0.97 does not ask again, so the
    // total is one. The third case raises the count from 1 to 3 after the first value, and this
    // still gives no ask.
    const Case cases[] = {
        {"exactly 0.3 does not ask", 5, {0.1, 0.3}, 5, 0},
        {"a jump past 0.3 asks once", 2, {0.1, 0.95, 0.97}, 2, 1},
        {"one video before: no ask, even when the count grows", 1, {0.5, 0.6}, 3, 0},
        {"no video yet", 0, {0.31}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asks = 0;
        (void)platform::storage::UserDefaults::standard().set(
            ProcessingViewModel::numberOfRecordedVideoKey, c.recordedBefore);
        // Resets the shared production, so a new model does not bind to the previous case's last
        // value, such as 0.97.
        production->currentProgress = 0.0;
        auto model = makeModel();
        for (size_t i = 0; i < c.progress.size(); ++i) {
            production->currentProgress = c.progress[i];
            turnMainLoop();
            // Changes the stored count only after the first value has been delivered, to show that
            // a later change does not turn a "no" into an ask.
            if (i == 0)
                (void)platform::storage::UserDefaults::standard().set(
                    ProcessingViewModel::numberOfRecordedVideoKey, c.recordedDuring);
        }
        EXPECT_EQ(model->currentProgress.get(), c.progress.back());
        EXPECT_EQ(asks, c.expectedAsks);
        // The flag follows the progress alone. The third case ends at 0.6 and the fourth at 0.31,
        // and both set the flag even though no permission request ran.
        EXPECT_TRUE(model->remoteNotificationAsker().alreadyAskPermissionForNotification ==
                    (c.progress.back() > 0.3));
    }
    EXPECT_EQ(starts, 4);  // each screen starts (or joins) its production once
}

// A production that is already finished at bind goes straight to the share segue and raises the
// stored count from 0 to 1.
TEST_F(ProcessingTest, AFinishedProductionIsCountedAndOpensTheShareScreen) {
    production->isFinished = true;  // it finished while the preview was still on screen
    auto model = makeModel();
    EXPECT_EQ(model->segueType.get(), ProcessingViewModel::SegueType::shareView);
    EXPECT_EQ(recordedVideoCount(), 1);
    EXPECT_EQ(model->sharingAnalytics().at(Key::screen_name),
              PeAnalytics::Value(std::string("processing")));
}

// An error delivered together with the end gives an alert instead of a segue and leaves the count
// at 0; only the alert's first action leads to the close segue.
TEST_F(ProcessingTest, AFailedProductionBecomesAnAlertThatLeadsBack) {
    auto model = makeModel();
    production->error = platform::Error("the dance's animation moves no bone");
    production->isFinished = true;
    turnMainLoop();
    EXPECT_FALSE(model->segueType.get());
    ASSERT_TRUE(model->alert.get());
    EXPECT_EQ(model->alert.get()->message, "the dance's animation moves no bone");
    EXPECT_EQ(recordedVideoCount(), 0);
    model->alert.get()->first.run();
    EXPECT_EQ(model->segueType.get(), ProcessingViewModel::SegueType::close);
}

// The close shows an action sheet: its second action keeps the production going, and its first
// calls cancelProduction once and closes. After that, an end that still arrives neither counts a
// video nor changes the segue.
TEST_F(ProcessingTest, ClosingAsksFirstAndACancelStopsTheProduction) {
    auto model = makeModel();
    model->tapClose();
    auto sheet = model->alert.get();
    ASSERT_TRUE(sheet && sheet->second);
    EXPECT_EQ(sheet->style, Alert::Style::actionSheet);
    EXPECT_EQ(sheet->title, platform::system::localized("alertCloseProcessingTitle"));
    sheet->second->run();  // continue: nothing changes
    EXPECT_FALSE(model->segueType.get());
    EXPECT_EQ(cancels, 0);

    model->tapClose();
    model->alert.get()->first.run();
    EXPECT_EQ(model->segueType.get(), ProcessingViewModel::SegueType::close);
    EXPECT_EQ(cancels, 1);
    // A production that would still report its end is no longer counted.
    production->isFinished = true;
    turnMainLoop();
    EXPECT_EQ(recordedVideoCount(), 0);
    EXPECT_EQ(model->segueType.get(), ProcessingViewModel::SegueType::close);
}

namespace {

// The share model logs into an EventLog, and its movie is a path under the temporary home that the
// test never creates.
class ShareTest : public ::testing::Test {
  protected:
    std::shared_ptr<ShareViewModel> makeModel() {
        ShareViewModel::Services services;
        services.log = events.sink();
        services.movie = home.root() / "records/video.mp4";
        auto model = ShareViewModel::make({{Key::screen_name, std::string("processing")},
                                           {Key::dance_name, std::string("Salsa")}},
                                          services);
        return model;
    }

    test::TempHome home;
    EventLog events;
};

}  // namespace

// The checks trace isVideoMuted as "not visible or the user chose mute": muted while hidden,
// unmuted once shown with no choice, muted after a toggle, and still muted after hiding and
// showing again.
TEST_F(ShareTest, TheVideoIsMutedUnlessVisibleAndThenFollowsTheChoice) {
    auto model = makeModel();
    // Before the loop turns, the bound value has not been computed yet, so it still reads false.
    EXPECT_FALSE(model->isVideoMuted.get());
    turnMainLoop();
    EXPECT_TRUE(model->isVideoMuted.get());  // before the screen shows

    model->toggleMute();  // while not visible: the choice changes, the video stays muted
    turnMainLoop();
    EXPECT_TRUE(model->userTapToMuteVideo.get());
    EXPECT_TRUE(model->isVideoMuted.get());
    model->toggleMute();
    turnMainLoop();

    model->viewIsAppeared = true;
    turnMainLoop();
    EXPECT_FALSE(model->isVideoMuted.get());
    EXPECT_TRUE(model->askRate.get());
    model->toggleMute();
    turnMainLoop();
    EXPECT_TRUE(model->isVideoMuted.get());
    model->viewIsAppeared = false;
    turnMainLoop();
    EXPECT_TRUE(model->isVideoMuted.get());
    model->viewIsAppeared = true;
    turnMainLoop();
    EXPECT_TRUE(model->isVideoMuted.get());  // the earlier choice

    // Three toggles give three sound_button_clicked events whose status is the new choice (true,
    // then false); the status stays out of the sharing analytics.
    auto clicks = events.of(PeAnalytics::Event::sound_button_clicked);
    ASSERT_EQ(clicks.size(), 3u);
    EXPECT_EQ(clicks[0].properties.at(Key::status), PeAnalytics::Value(true));
    EXPECT_EQ(clicks[1].properties.at(Key::status), PeAnalytics::Value(false));
    EXPECT_FALSE(model->sharingAnalytics().count(Key::status));
    EXPECT_EQ(model->isTappedMuteButton.get(), true);
}

// Posting the foreground notification republishes viewIsAppeared as true, and the subscriber
// counts exactly one such value; the rate request follows from the screen being visible.
TEST_F(ShareTest, ReturningToTheForegroundMarksTheScreenVisibleAgain) {
    auto model = makeModel();
    turnMainLoop();
    int visible = 0;
    auto counting = model->viewIsAppeared.publisher().sink([&](const bool& shown) {
        if (shown) ++visible;
    });
    platform::dispatch::NotificationCenter::defaultCenter().post(
        platform::system::Application::sceneWillEnterForegroundNotification);
    turnMainLoop();
    EXPECT_EQ(visible, 1);
    EXPECT_TRUE(model->askRate.get());
}

// save publishes a save request for the movie with shareType "default" and screen_name
// "share_screen", and logs tap_save. shareTapped publishes a share request without a shareType.
// saveFinished with a failure turns its reason into an alert and leaves isSaved false.
TEST_F(ShareTest, SaveAndShareRequestsCarryTheirAnalytics) {
    auto model = makeModel();
    model->save();
    auto saved = model->share.get();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->type, ShareViewModel::Share::ActionType::save);
    EXPECT_EQ(saved->url, home.root() / "records/video.mp4");
    EXPECT_EQ(saved->params.at(Key::shareType), PeAnalytics::Value(std::string("default")));
    EXPECT_EQ(saved->params.at(Key::screen_name), PeAnalytics::Value(std::string("share_screen")));
    ASSERT_EQ(events.of(PeAnalytics::Event::tap_save).size(), 1u);

    model->shareTapped();
    EXPECT_EQ(model->share.get()->type, ShareViewModel::Share::ActionType::share);
    EXPECT_FALSE(model->share.get()->params.count(Key::shareType));
    EXPECT_EQ(events.of(PeAnalytics::Event::tap_share).size(), 1u);

    model->saveFinished(false, "Permission denied");
    ASSERT_TRUE(model->alert.get());
    EXPECT_EQ(model->alert.get()->message, "Permission denied");
    EXPECT_FALSE(model->isSaved.get());
    model->saveFinished(true, std::nullopt);
    EXPECT_TRUE(model->isSaved.get());

    // Once saved, sharing offers the saved copy, not the movie the next production replaces;
    // a copy the user has since removed gives the movie back.
    const auto copy = home.root() / "Videos/Korvane/Korvane dance.mp4";
    ASSERT_TRUE(platform::storage::createFolders(copy.parent_path()).ok());
    ASSERT_TRUE(platform::storage::writeAtomically(copy, std::string_view("saved")).ok());
    model->saveFinished(true, std::nullopt, copy);
    model->shareTapped();
    EXPECT_EQ(model->share.get()->url, copy);
    // Once the copy has been removed, the next share falls back to the records movie.
    std::filesystem::remove(copy);
    model->shareTapped();
    EXPECT_EQ(model->share.get()->url, home.root() / "records/video.mp4");
}

// saveVideoToPhotos copies the movie into the library folder, logs end_saving with the given
// parameters before the completion runs, and calls the completion on the main thread.
TEST_F(ShareTest, SavingLogsEndSavingBeforeTheCompletionAndReportsFailures) {
    auto library = platform::media::PhotoLibrary(home.root() / "Videos/Korvane");
    auto movie = home.root() / "movie.mp4";
    ASSERT_TRUE(platform::storage::writeAtomically(movie, std::string_view("not really a movie")));
    std::vector<std::string> order;
    AnalyticsLog log = [&](PeAnalytics::Event event, const PeAnalytics::Properties& params) {
        EXPECT_EQ(event, PeAnalytics::Event::end_saving);
        EXPECT_EQ(params.at(Key::shareType), PeAnalytics::Value(std::string("default")));
        order.push_back("end_saving");
    };
    std::optional<SaveOutcome> outcome;
    saveVideoToPhotos(movie, {{Key::shareType, std::string("default")}}, library, log,
                      [&](const SaveOutcome& result) {
                          EXPECT_TRUE(platform::dispatch::isMainThread());
                          order.push_back("completion");
                          outcome = result;
                      });
    ASSERT_TRUE(test::pumpMainUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(order, (std::vector<std::string>{"end_saving", "completion"}));
    ASSERT_TRUE(outcome->saved);
    EXPECT_EQ(outcome->saved->parent_path(), library.folder());

    outcome.reset();
    // A missing source fails with a reason, and a null analytics log is accepted.
    saveVideoToPhotos(home.root() / "missing.mp4", {}, library, nullptr,
                      [&](const SaveOutcome& result) { outcome = result; });
    ASSERT_TRUE(test::pumpMainUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->success);
    EXPECT_TRUE(outcome->reason);
}

// shareFinished returns true only for a completed saveToVideos. Each call logs end_sharing with
// status equal to completed, and it adds a shareType only when the share completed and an activity
// was chosen.
TEST(SharePanel, EndSharingAndTheSavedConfirmation) {
    EventLog events;
    const PeAnalytics::Properties params = {{Key::screen_name, std::string("share_screen")}};
    struct Case {
        std::optional<std::string> activity;
        bool completed;
        bool confirmation;
    };
    const Case cases[] = {
        {std::nullopt, false, false},                  // dismissed
        {share_activity::copyFilePath, false, false},  // chosen, then given up
        {share_activity::saveToVideos, false, false},  // a save that did not complete
        {share_activity::saveToVideos, true, true},
        {share_activity::openFolder, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shareFinished(params, c.activity, c.completed, events.sink()), c.confirmation);
        const auto& logged = events.events.back();
        EXPECT_EQ(logged.event, PeAnalytics::Event::end_sharing);
        EXPECT_EQ(logged.properties.at(Key::status), PeAnalytics::Value(c.completed));
        EXPECT_EQ(logged.properties.count(Key::shareType), c.completed && c.activity ? 1u : 0u);
    }
}

// Checks that "Share video" takes two title lines and "Share" one, that the plain share command
// has no back image, and that the coloured Instagram command uses "picInstagramBack".
TEST(ShareCommands, LooksAndTitleLines) {
    EXPECT_EQ(commandTitleLines("Share video"), 2);
    EXPECT_EQ(commandTitleLines("Share"), 1);
    EXPECT_FALSE(commandLook(Command::shareVideo).backImage);
    EXPECT_EQ(std::string(*commandLook(Command::instagramColor).backImage), "picInstagramBack");
}

// On the desktop, shareVideo still saves the movie into the library, where newestVideo finds it,
// but reports cannotOpen as a failure without calling the address opener. A source the library
// cannot save yields saveFailed instead.
TEST(SocialAppLink, TheDesktopCannotOpenTheLinkAndSaysSo) {
    test::TempHome home;
    auto library = platform::media::PhotoLibrary(home.root() / "Videos/Korvane");
    auto opener = std::make_shared<platform::system::RecordingAddressOpener>();
    InstagramManager manager(library, opener);
    auto movie = home.root() / "movie.mp4";
    ASSERT_TRUE(platform::storage::writeAtomically(movie, std::string_view("movie")));

    std::optional<InstagramManager::Result> result;
    manager.shareVideo(movie, [&](const InstagramManager::Result& r) {
        EXPECT_TRUE(platform::dispatch::isMainThread());
        result = r;
    });
    ASSERT_TRUE(test::pumpMainUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, InstagramManager::Outcome::cannotOpen);
    EXPECT_TRUE(result->failure);
    EXPECT_TRUE(opener->calls().calls().empty());
    EXPECT_EQ(InstagramManager::newestVideo(library)->parent_path(), library.folder());

    // A save the library refuses is a failure too.
    result.reset();
    manager.shareVideo(home.root() / "missing.mp4", [&](const auto& r) { result = r; });
    ASSERT_TRUE(test::pumpMainUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, InstagramManager::Outcome::saveFailed);
    EXPECT_TRUE(result->failure);
}
