// ctest-label: startup
#include <gtest/gtest.h>

#include <ctime>

#include "app/engagement/experiments.h"
#include "app/engagement/notification_schedule.h"
#include "app/engagement/remote_notification.h"
#include "platform/cloud/messaging.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/application.h"
#include "platform/system/bundle.h"
#include "platform/system/user_notifications.h"
#include "tests/support/local_time.h"
#include "tests/support/startup_home.h"

using namespace korvane;
using korvane::test::localTime;
using korvane::test::pumpMainUntil;
using platform::storage::UserDefaults;
namespace sys = platform::system;

namespace {

class EngagementTest : public ::testing::Test {
  protected:
    // Bundle::main() is shared by every test, so the receipt URL is cleared both before and after
    // each test; a sandbox setting from one test then cannot change the experiment window of the
    // next.
    void SetUp() override { sys::Bundle::main().setAppStoreReceiptURL(std::nullopt); }
    void TearDown() override { sys::Bundle::main().setAppStoreReceiptURL(std::nullopt); }
    // The sandbox tests call this to give the install a receipt path ending in sandboxReceipt,
    // which is what they expect to open the experiment window regardless of the fixed dates.
    void useSandbox() { sys::Bundle::main().setAppStoreReceiptURL("/StoreKit/sandboxReceipt"); }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    // The tests compare the stored cohort as a whole table, so an extra or missing entry fails the
    // comparison just as a wrong status does.
    std::optional<UserDefaults::Table> storedCohort() { return defaults().table("keyExperiments"); }

    korvane::test::StartupHome home;
};

}  // namespace

// MARK: experiment cohort

TEST_F(EngagementTest, TheFirstLaunchDrawsACohortAndLaterLaunchesKeepIt) {
    // The first setup draws a single entry for "test" with either status; the five further
    // launches must leave the table exactly as drawn, so a stored valid cohort is never drawn
    // again.
    AB::Setuper setuper;
    setuper.setupExperiments();
    auto first = storedCohort();
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), 1u);
    EXPECT_TRUE(first->at("test") == "active" || first->at("test") == "control");
    for (int launch = 0; launch < 5; ++launch) setuper.setupExperiments();
    EXPECT_EQ(storedCohort(), first);
}

TEST_F(EngagementTest, OnlyAValidStoredCohortIsKept) {
    // Because this checker can only draw "active", any case that redraws ends with "active" and is
    // told apart from a case that keeps what was stored.
    AB::Setuper alwaysActive{AB::InsideSampleChecker{10.0}};  // below 50: every draw is active
    struct Case {
        UserDefaults::Table stored;
        UserDefaults::Table after;
    };
    // Traced cases: an unknown status, a status with the wrong case ("Active") and a table without
    // "test" are each redrawn to active; a stored "control" is kept; a valid "test" entry is kept
    // while the extra "old" entry is dropped.
    const Case cases[] = {
        {{{"test", "notDeterminate"}}, {{"test", "active"}}},
        {{{"test", "control"}}, {{"test", "control"}}},
        {{{"test", "active"}, {"old", "control"}}, {{"test", "active"}}},
        {{{"test", "Active"}}, {{"test", "active"}}},
        {{{"other", "control"}}, {{"test", "active"}}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(defaults().set("keyExperiments", c.stored).ok());
        alwaysActive.setupExperiments();
        EXPECT_EQ(storedCohort(), c.after);
    }
    // A value under the key that is not a table reads as no experiments, and the next setup
    // overwrites it with a freshly drawn table.
    ASSERT_TRUE(defaults().set("keyExperiments", std::string("not a table")).ok());
    EXPECT_TRUE(AB::readExperiments(defaults()).empty());
    alwaysActive.setupExperiments();
    EXPECT_EQ(storedCohort(), (UserDefaults::Table{{"test", "active"}}));
}

TEST(ExperimentDrawTest, FiftyIsTheFixedThreshold) {
    // A draw of exactly 50 is active and 50.001 is control, so the boundary belongs to active
    // whatever the checker's range.
    AB::InsideSampleChecker hundred{100.0};
    EXPECT_EQ(hundred.statusForDraw(0), AB::Status::active);
    EXPECT_EQ(hundred.statusForDraw(50), AB::Status::active);
    EXPECT_EQ(hundred.statusForDraw(50.001), AB::Status::control);
    EXPECT_EQ(hundred.statusForDraw(100), AB::Status::control);
    // With a range of 49 every draw is at most 49, so randomStatus can only yield active.
    AB::InsideSampleChecker small{49.0};
    EXPECT_EQ(small.randomStatus(), AB::Status::active);
    AB::InsideSampleChecker large{1000.0};  // half of it would be 500: the threshold stays 50
    EXPECT_EQ(large.statusForDraw(400), AB::Status::control);
    int active = 0;
    // With a range of 100, about 1000 of the 2000 draws are active, with a standard deviation near
    // 22.4; the band from 800 to 1200 is about nine deviations on each side, so a fair draw
    // practically never fails it.
    for (int i = 0; i < 2000; ++i) active += hundred.randomStatus() == AB::Status::active;
    EXPECT_GT(active, 800);
    EXPECT_LT(active, 1200);
}

// Outside the sandbox the start is local midnight of the fixed start day. The window is open from
// that minute through 23:59 thirteen days later, and closed at the next midnight, fourteen days
// after the start.
TEST_F(EngagementTest, TheWindowOutsideTheSandboxIsFourteenDaysFromSeptemberSixteenth) {
    auto& manager = AB::ExperimentManager::shared();
    manager.setActive(true);
    EXPECT_EQ(AB::experimentStartDate(std::chrono::system_clock::now()),
              localTime(2021, 9, 16, 0, 0));
    EXPECT_TRUE(manager.activeExperiments(localTime(2021, 9, 15, 23, 59)).empty());
    EXPECT_EQ(manager.activeExperiments(localTime(2021, 9, 16, 0, 0)),
              std::vector<std::string>{"test"});
    EXPECT_EQ(manager.activeExperiments(localTime(2021, 9, 29, 23, 59)),
              std::vector<std::string>{"test"});
    EXPECT_TRUE(manager.activeExperiments(localTime(2021, 9, 30, 0, 0)).empty());
    EXPECT_TRUE(manager.activeExperiments().empty());  // long after the window

    // Switched off, the manager lists no experiments even inside the window, while isActive still
    // follows the status it is given: a control cohort is not active and an active one is.
    manager.setActive(false);
    EXPECT_TRUE(manager.activeExperiments(localTime(2021, 9, 20, 12, 0)).empty());
    EXPECT_FALSE(manager.isActive({{AB::Experiment::test, AB::Status::control}},
                                  localTime(2021, 9, 20, 12, 0)));
    EXPECT_TRUE(manager.isActive({{AB::Experiment::test, AB::Status::active}},
                                 localTime(2021, 9, 20, 12, 0)));
}

// On a sandbox install the dates no longer matter: setActive(true) stores an active cohort and the
// experiment list follows the switch alone.
TEST_F(EngagementTest, OnASandboxInstallTheWindowIsAlwaysOpen) {
    useSandbox();
    auto& manager = AB::ExperimentManager::shared();
    EXPECT_TRUE(manager.activeExperiments().empty());  // no cohort yet
    manager.setActive(true);
    EXPECT_EQ(storedCohort(), (UserDefaults::Table{{"test", "active"}}));
    EXPECT_EQ(manager.activeExperiments(), std::vector<std::string>{"test"});
    manager.setActive(false);
    EXPECT_TRUE(manager.activeExperiments().empty());
    // The window is still fourteen days long: 14 × 24 × 60 = 20,160 minutes, allowing 60 minutes
    // either way for a clock change inside the window.
    auto now = std::chrono::system_clock::now();
    auto window = std::chrono::duration_cast<std::chrono::minutes>(AB::experimentEndDate(now) -
                                                                   AB::experimentStartDate(now));
    EXPECT_NEAR(window.count(), 14 * 24 * 60,
                60);  // 14 calendar days; a clock change moves it by an hour
}

// MARK: local notifications

TEST_F(EngagementTest, TheAvatarNoticeWaitsUnderTheAvatarsKey) {
    // The task is built with "ProcessingCategory" while the scheduled request carries
    // "OrganizerPlusCategory"; the test pins both values, and 300 seconds becomes a one-shot
    // interval trigger.
    auto task = NotificationTask::avatarComplete("avatar-7", 300);
    EXPECT_EQ(task.name, "Your avatar is ready");
    EXPECT_EQ(task.category, "ProcessingCategory");
    EXPECT_FALSE(task.completed || task.reminderEnabled || task.repeats);
    NotificationScheduleManager().schedule(task);

    auto pending = sys::UserNotificationCenter::current().pendingNotificationRequests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].identifier, "avatar-7");
    EXPECT_EQ(pending[0].content.title, "Your avatar is ready");
    EXPECT_EQ(pending[0].content.categoryIdentifier, "OrganizerPlusCategory");
    EXPECT_EQ(pending[0].content.threadIdentifier, "TimeBasedNotificationThreadId");
    // std::get throws bad_variant_access when the trigger is of another kind, which fails the test
    // instead of reading a wrong field.
    auto trigger = std::get<sys::TimeIntervalTrigger>(pending[0].trigger);
    EXPECT_EQ(trigger.seconds, 300);
    EXPECT_FALSE(trigger.repeats);

    // Removal goes by the task's identifier, which is the identifier of the pending request.
    NotificationScheduleManager().removeNotification("avatar-7");
    EXPECT_TRUE(sys::UserNotificationCenter::current().pendingNotificationRequests().empty());
    NotificationScheduleManager().removeNotification(
        "avatar-7");  // nothing pending: nothing happens
}

TEST_F(EngagementTest, CalendarNoticesFireOnTheMinuteAndPlacesAreDropped) {
    auto& center = sys::UserNotificationCenter::current();
    // The center's clock is fixed so that the next calendar match is computed from a known now.
    center.setClock([] { return localTime(2030, 3, 1, 9, 0); });
    NotificationTask task;
    task.id = "calendar";
    // The reminder lies 50 seconds past the minute; the trigger's next match is on the whole
    // minute, so the seconds are dropped.
    task.reminder =
        ReminderType::calendar(localTime(2030, 3, 1, 14, 35) + std::chrono::seconds(50));
    NotificationScheduleManager().schedule(task);
    // A location reminder schedules no request, so only the calendar task ends up pending.
    NotificationTask place;
    place.id = "place";
    place.reminder = ReminderType::location({52.5, 13.4, 100});
    NotificationScheduleManager().schedule(place);

    auto pending = center.pendingNotificationRequests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].content.threadIdentifier, "CalendarBasedNotificationThreadId");
    auto trigger = std::get<sys::CalendarTrigger>(pending[0].trigger);
    EXPECT_EQ(sys::nextCalendarMatch(trigger, localTime(2030, 3, 1, 9, 0)),
              localTime(2030, 3, 1, 14, 35));

    // LocationReminder round-trips through JSON under the keys latitude, longitude and radius.
    nlohmann::json encoded = LocationReminder{52.5, 13.4, 100};
    EXPECT_EQ(encoded, (nlohmann::json{{"latitude", 52.5}, {"longitude", 13.4}, {"radius", 100}}));
    EXPECT_EQ(encoded.get<LocationReminder>(), (LocationReminder{52.5, 13.4, 100}));
}

TEST_F(EngagementTest, AZeroSecondEstimateIsRefusedWithoutStopping) {
    // An estimate of zero seconds schedules nothing, and the manager still schedules the next
    // task: the 60-second one is pending.
    NotificationScheduleManager().schedule(NotificationTask::avatarComplete("avatar-0", 0));
    EXPECT_TRUE(sys::UserNotificationCenter::current().pendingNotificationRequests().empty());
    NotificationScheduleManager().schedule(NotificationTask::avatarComplete("avatar-1", 60));
    EXPECT_EQ(sys::UserNotificationCenter::current().pendingNotificationRequests().size(), 1u);
}

// MARK: permission and push

TEST_F(EngagementTest, DenyingStillSubscribesReportsAndPublishesOnTheMainLoop) {
    auto& center = sys::UserNotificationCenter::current();
    // The authorization request is answered with a refusal; the handler is still expected to
    // register for remote notifications and subscribe to the topic.
    center.setAuthorizationAnswer(false);
    auto handler = RemoteNotification::shared();
    std::vector<std::optional<AuthorizationStatus>> published;
    bool onMain = true;
    // The sink records every published status; onMain stays true only if every delivery ran on the
    // main loop.
    auto subscription = handler->authorizationStatus.publisher().sink([&](const auto& status) {
        onMain = onMain && platform::dispatch::main().isCurrent();
        published.push_back(status);
    });
    std::optional<bool> answered;
    testing::internal::CaptureStdout();
    handler->requestPermission([&](bool granted) {
        EXPECT_TRUE(platform::dispatch::main().isCurrent());
        answered = granted;
    });
    // The answer, the denied status and the topic subscription each arrive asynchronously, so the
    // main loop is pumped until all three have happened.
    ASSERT_TRUE(pumpMainUntil([&] {
        return answered.has_value() && published.back() == AuthorizationStatus::denied &&
               platform::cloud::Messaging::shared().topics().contains("countdown");
    }));
    // A further 20 ms of pumping lets late console lines land before the capture ends.
    pumpMainUntil([] { return false; }, std::chrono::milliseconds(20));
    auto printed = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(*answered);
    EXPECT_TRUE(onMain);
    EXPECT_NE(printed.find("Subscribed to weather topic"), std::string::npos);
    EXPECT_NE(printed.find("User denied notification permission"), std::string::npos);
    // The last analytics event records the question as asked, with the refusal as its status.
    auto asked = home.analytics->records("event").back();
    EXPECT_EQ(asked["name"], "ask_notification");
    EXPECT_EQ(asked["parameters"]["status"], false);
    EXPECT_TRUE(sys::Application::shared().isRegisteredForRemoteNotifications());
    // A denied status does not allow scheduling, while a provisional one does.
    EXPECT_FALSE(RemoteNotification::allowsScheduling(handler->authorizationStatus.get()));
    EXPECT_TRUE(RemoteNotification::allowsScheduling(AuthorizationStatus::provisional));
}

TEST_F(EngagementTest, TheAskerAsksOnceAndOnlyAfterTwoVideos) {
    auto& center = sys::UserNotificationCenter::current();
    // Counts the authorization requests the center has recorded, across both askers.
    auto asks = [&] {
        auto names = center.recorder().names();
        return std::count(names.begin(), names.end(), "notifications.requestAuthorization");
    };
    // With one recorded video the first asker does not ask but still marks itself as having asked,
    // so it stays silent even after the count reaches five.
    ASSERT_TRUE(defaults().set("numberOfRecordedVideo", 1).ok());
    RemoteNotificationAsker first;
    first.askIfNeeded();
    ASSERT_TRUE(defaults().set("numberOfRecordedVideo", 5).ok());
    first.askIfNeeded();  // silent for the rest of its screen
    EXPECT_EQ(asks(), 0);
    EXPECT_TRUE(first.alreadyAskPermissionForNotification);

    // A new asker with five videos asks once; its second call asks nothing more.
    RemoteNotificationAsker second;
    second.askIfNeeded();
    second.askIfNeeded();
    EXPECT_EQ(asks(), 1);
    // The pump lets the pending authorization callback finish before the fixture is torn down.
    pumpMainUntil([] { return false; }, std::chrono::milliseconds(20));
}

TEST_F(EngagementTest, NothingIsShownInFrontAndMessagesArePrinted) {
    auto handler = RemoteNotification::shared();
    sys::DeliveredNotification push;
    push.request.content.userInfo = {{"gcm.message_id", "m-42"}, {"aps", {{"alert", "hi"}}}};
    testing::internal::CaptureStdout();
    std::optional<unsigned> options;
    // The completion gets 0 options, so a push arriving while the app is in front shows nothing.
    handler->willPresent(push, [&](unsigned chosen) { options = chosen; });
    bool opened = false;
    sys::DeliveredNotification local;
    // Opening a notification must call its completion, even for a local notification with no
    // payload.
    handler->didReceive(local, [&] { opened = true; });
    auto printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(options, 0u);
    EXPECT_TRUE(opened);
    EXPECT_NE(printed.find("Message ID: m-42\n"), std::string::npos);
    // The search starts just after "m-42", so a second "Message ID:" line could only come from the
    // local notification.
    EXPECT_EQ(printed.find("Message ID:", printed.find("m-42") + 4),
              std::string::npos);  // not for the local one
}

TEST_F(EngagementTest, EachTokenIsPostedInApp) {
    std::vector<std::string> tokens;
    auto observer = platform::dispatch::NotificationCenter::defaultCenter().addObserver(
        RemoteNotification::tokenNotificationName,
        [&](const platform::dispatch::Notification& notice) {
            tokens.push_back(std::any_cast<std::string>(notice.userInfo.at("token")));
        });
    testing::internal::CaptureStdout();
    // Each token is posted by name with the token in userInfo under "token"; a missing token is
    // posted as an empty string.
    RemoteNotification::shared()->messagingDidReceiveRegistrationToken(std::string("abc"));
    RemoteNotification::shared()->messagingDidReceiveRegistrationToken(std::nullopt);
    // Output is captured only to keep it off the test log and is then discarded.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(tokens, (std::vector<std::string>{"abc", ""}));
}
