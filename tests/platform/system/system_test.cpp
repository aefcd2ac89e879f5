// ctest-label: startup
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "korvane_build_info.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/storage/app_folders.h"
#include "platform/system/application.h"
#include "platform/system/bundle.h"
#include "platform/system/device.h"
#include "platform/system/headless_host.h"
#include "platform/system/localized_strings.h"
#include "platform/system/user_notifications.h"
#include "tests/support/local_time.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_home.h"

using namespace platform::system;
using korvane::test::localTime;
using korvane::test::pumpMainUntil;
using korvane::test::TempHome;
using namespace std::chrono_literals;

namespace {}  // namespace

// Expects the vendor identifier to be 36 characters long with no lower-case hex letters and a '4'
// at index 14 (the UUID version digit). It should repeat within one home folder and differ under
// another TempHome, which stands for another installation. The machine identifier only has to be
// non-empty.
TEST(DeviceTest, VendorIdentifierIsOneUpperCaseUUIDPerInstallation) {
    TempHome home;
    EXPECT_FALSE(Device::current().machineIdentifier().empty());
    auto first = Device::current().identifierForVendor();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 36u);
    EXPECT_EQ(first->find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ((*first)[14], '4');
    EXPECT_EQ(Device::current().identifierForVendor(), first);
    {
        TempHome otherInstall;
        EXPECT_NE(Device::current().identifierForVendor(), first);
    }
    // The unavailable flag is set on the process-wide Device, so it is switched back off before
    // the test ends; otherwise every later test in the process would get no identifier.
    Device::current().setIdentifierForVendorUnavailable(true);
    EXPECT_FALSE(Device::current().identifierForVendor().has_value());
    Device::current().setIdentifierForVendorUnavailable(false);
}

// Reads through the main bundle. The version key must equal the build's KORVANE_VERSION, an
// unknown key gives no value, and localized() falls back to returning the key itself when no text
// exists for it.
TEST(BundleTest, ReadsItsInformationAndTexts) {
    auto& bundle = Bundle::main();
    auto version = bundle.objectForInfoDictionaryKey("CFBundleShortVersionString");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(*version, KORVANE_VERSION);  // the shipped information matches the build
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey("NoSuchKey").has_value());
    EXPECT_EQ(localized("notificationAvatarCompleteName"), "Your avatar is ready");
    EXPECT_EQ(localized("noSuchText"), "noSuchText");
}

// Every test starts from a reset center and Application. Time comes from `now`, which the test
// moves by hand through the clock hook. The presenter hook records each presented title in `shown`
// rather than showing anything.
class NotificationCenterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // center refers to a process-wide singleton, so it is reset both here and in TearDown to
        // keep requests, delegate and authorization from leaking into other tests.
        center.reset();
        Application::shared().reset();
        center.setClock([this] { return now; });
        center.setPresenter(
            [this](const NotificationContent& content) { shown.push_back(content.title); });
    }
    void TearDown() override { center.reset(); }

    // The title is "Title " plus the id, so entries in `shown` tell which request was presented.
    NotificationRequest request(const std::string& id, NotificationTrigger trigger) {
        return {
            id, {"Title " + id, "Body", "Category", "Thread", nlohmann::json::object()}, trigger};
    }
    // add answers through a callback, so this spins until the callback has run and returns its
    // error; an empty result means accepted. The outer optional separates "not called yet" from
    // "called with no error". result is written before the atomic done flag is set, so the read
    // after the loop sees it.
    std::optional<platform::Error> addNow(NotificationRequest request) {
        std::optional<std::optional<platform::Error>> result;
        std::atomic<bool> done{false};
        center.add(std::move(request), [&](std::optional<platform::Error> error) {
            result = error;
            done = true;
        });
        while (!done) std::this_thread::yield();
        return *result;
    }

    // Members initialize in declaration order, so the temporary home is in place before the
    // notification center is fetched.
    TempHome home;
    UserNotificationCenter& center = UserNotificationCenter::current();
    // Fixed local start time returned by the test clock; tests advance it with chrono literals.
    SystemTime now = localTime(2030, 5, 1, 10, 0, 0);
    std::vector<std::string> shown;
};

// With the answer preset to false, the first request should be denied and its callback should run
// off the main queue. After a reset, the kept denial should come back without asking again, and a
// status set directly should show up in the settings.
TEST_F(NotificationCenterTest, PermissionIsAskedOnceAndKept) {
    EXPECT_EQ(center.authorizationStatus(), AuthorizationStatus::notDetermined);
    center.setAuthorizationAnswer(false);
    std::atomic<int> answers{0};
    std::atomic<bool> granted{true};
    std::atomic<bool> onMain{true};
    center.requestAuthorization(alert | badge | sound,
                                [&](bool answer, std::optional<platform::Error>) {
                                    granted = answer;
                                    onMain = platform::dispatch::main().isCurrent();
                                    ++answers;
                                });
    while (answers == 0) std::this_thread::yield();
    EXPECT_FALSE(granted);
    EXPECT_FALSE(onMain);
    EXPECT_EQ(center.authorizationStatus(), AuthorizationStatus::denied);

    center.reset();  // a new launch reads the kept decision
    center.requestAuthorization(alert, [&](bool answer, std::optional<platform::Error>) {
        granted = answer;
        ++answers;
    });
    while (answers == 1) std::this_thread::yield();
    EXPECT_FALSE(granted);

    center.setAuthorizationStatus(AuthorizationStatus::provisional);
    // -1 marks "no answer yet" so the loop can tell when the settings callback has run.
    std::atomic<int> status{-1};
    center.getNotificationSettings([&](NotificationSettings settings) {
        status = static_cast<int>(settings.authorizationStatus);
    });
    while (status == -1) std::this_thread::yield();
    EXPECT_EQ(status, static_cast<int>(AuthorizationStatus::provisional));
}

// avatar-1 is due at +300s; avatar-2 is added for +600s and then replaced by the same id for
// +900s, leaving two pending. At +299s nothing is due; one second later only avatar-1 is shown.
TEST_F(NotificationCenterTest, RequestsWaitUntilDueAndCanBeRemoved) {
    EXPECT_FALSE(addNow(request("avatar-1", TimeIntervalTrigger{300, false})).has_value());
    EXPECT_FALSE(addNow(request("avatar-2", TimeIntervalTrigger{600, false})).has_value());
    EXPECT_FALSE(
        addNow(request("avatar-2", TimeIntervalTrigger{900, false})).has_value());  // replaces
    ASSERT_EQ(center.pendingNotificationRequests().size(), 2u);

    now += 299s;
    center.deliverDueNotifications();
    EXPECT_TRUE(shown.empty());
    now += 1s;
    center.deliverDueNotifications();
    EXPECT_EQ(shown, std::vector<std::string>{"Title avatar-1"});
    ASSERT_EQ(center.pendingNotificationRequests().size(), 1u);

    // Removing ids, one of them unknown, leaves nothing pending, so an hour later no second title
    // appears and exactly one notification counts as delivered.
    center.removePendingNotificationRequests({"avatar-2", "unknown"});
    EXPECT_TRUE(center.pendingNotificationRequests().empty());
    now += 3600s;
    center.deliverDueNotifications();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(center.deliveredNotifications().size(), 1u);
}

// Intervals of 0 and -5 seconds, and a calendar trigger set before the clock's time, should each
// be refused with an error and leave nothing pending.
TEST_F(NotificationCenterTest, RefusesTriggersThatCannotFire) {
    EXPECT_TRUE(addNow(request("zero", TimeIntervalTrigger{0, false})).has_value());
    EXPECT_TRUE(addNow(request("negative", TimeIntervalTrigger{-5, false})).has_value());
    CalendarTrigger past;
    past.year = 2020;
    past.month = 1;
    past.day = 1;
    past.hour = 0;
    past.minute = 0;
    EXPECT_TRUE(addNow(request("past", past)).has_value());
    EXPECT_TRUE(center.pendingNotificationRequests().empty());
}

// A trigger with every date field set should match at that minute with seconds zero. One with only
// hour and minute repeats daily, so from 10:00 the next 9:30 is the following day's.
TEST_F(NotificationCenterTest, CalendarTriggersFireOnTheirMinute) {
    CalendarTrigger trigger;
    trigger.year = 2030;
    trigger.month = 5;
    trigger.day = 2;
    trigger.hour = 14;
    trigger.minute = 35;
    auto next = nextCalendarMatch(trigger, now);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, localTime(2030, 5, 2, 14, 35, 0));

    CalendarTrigger daily;
    daily.hour = 9;
    daily.minute = 30;
    EXPECT_EQ(nextCalendarMatch(daily, now), localTime(2030, 5, 2, 9, 30, 0));
}

// The delegate counts how often it is asked and answers with `options`. While the app is active,
// no options hides "quiet" and presentAlert shows "loud". In the background the delegate is not
// asked (asked stays 2) and "away" is shown directly.
TEST_F(NotificationCenterTest, InTheForegroundTheDelegateDecides) {
    struct Delegate : UserNotificationCenterDelegate {
        unsigned options = 0;
        int asked = 0;
        void willPresent(const DeliveredNotification&,
                         std::function<void(unsigned)> completion) override {
            ++asked;
            completion(options);
        }
        void didReceive(const DeliveredNotification&, std::function<void()> completion) override {
            completion();
        }
    };
    auto delegate = std::make_shared<Delegate>();
    center.setDelegate(delegate);
    HeadlessHost host(std::make_shared<ApplicationDelegate>());
    ASSERT_TRUE(host.launch());  // the app is active now

    // A std::monostate trigger makes the request due at the next deliverDueNotifications without
    // moving the clock.
    addNow(request("quiet", std::monostate{}));
    center.deliverDueNotifications();
    EXPECT_EQ(delegate->asked, 1);
    EXPECT_TRUE(shown.empty());

    delegate->options = presentAlert;
    addNow(request("loud", std::monostate{}));
    center.deliverDueNotifications();
    EXPECT_EQ(shown, std::vector<std::string>{"Title loud"});

    host.enterBackground();
    addNow(request("away", std::monostate{}));
    center.deliverDueNotifications();
    EXPECT_EQ(delegate->asked, 2);
    EXPECT_EQ(shown.back(), "Title away");
}

TEST_F(NotificationCenterTest, DueRequestsAreDeliveredByTheMainLoop) {
    // With the test clock cleared, the 10 ms request has to be shown by the main loop alone. It is
    // pumped until a title appears, with no explicit delivery call.
    center.setClock(nullptr);
    addNow(request("soon", TimeIntervalTrigger{0.01, false}));
    ASSERT_TRUE(pumpMainUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, std::vector<std::string>{"Title soon"});
}

// Expected order: launch calls didFinishLaunching, asks the factory for "Default Configuration",
// then goes through willConnect, willEnterForeground and didBecomeActive. Backgrounding gives
// willResignActive then didEnterBackground, returning gives willEnterForeground and
// didBecomeActive, and openURLs hands both URLs over in one call.
TEST(HeadlessHostTest, DrivesTheSceneThroughItsLifecycle) {
    struct Scene : SceneDelegate {
        std::vector<std::string>& calls;
        explicit Scene(std::vector<std::string>& calls) : calls(calls) {}
        void willConnect() override { calls.push_back("willConnect"); }
        void didBecomeActive() override { calls.push_back("didBecomeActive"); }
        void willResignActive() override { calls.push_back("willResignActive"); }
        void willEnterForeground() override { calls.push_back("willEnterForeground"); }
        void didEnterBackground() override { calls.push_back("didEnterBackground"); }
        void openURLContexts(const std::vector<std::string>& urls) override {
            calls.push_back("open " + std::to_string(urls.size()));
        }
    };
    struct App : ApplicationDelegate {
        std::vector<std::string>& calls;
        explicit App(std::vector<std::string>& calls) : calls(calls) {}
        bool didFinishLaunching() override {
            calls.push_back("didFinishLaunching");
            return true;
        }
        void didBecomeActive() override { calls.push_back("app didBecomeActive"); }
    };
    Application::shared().reset();
    std::vector<std::string> calls;
    int activeNotices = 0;
    // Counts didBecomeActiveNotification posts: two activations happen, one at launch and one
    // after returning from the background.
    auto observer = platform::dispatch::NotificationCenter::defaultCenter().addObserver(
        Application::didBecomeActiveNotification, [&](const auto&) { ++activeNotices; });

    HeadlessHost host(std::make_shared<App>(calls), [&](const SceneConfiguration& configuration) {
        calls.push_back("configuration " + configuration.name);
        return std::make_shared<Scene>(calls);
    });
    ASSERT_TRUE(host.launch());
    EXPECT_EQ(Application::shared().applicationState(), ApplicationState::active);
    host.enterBackground();
    EXPECT_EQ(Application::shared().applicationState(), ApplicationState::background);
    host.enterForeground();
    host.becomeActive();
    host.openURLs({"korvane://a", "korvane://b"});
    EXPECT_EQ(calls,
              (std::vector<std::string>{"didFinishLaunching", "configuration Default Configuration",
                                        "willConnect", "willEnterForeground", "didBecomeActive",
                                        "willResignActive", "didEnterBackground",
                                        "willEnterForeground", "didBecomeActive", "open 2"}));
    EXPECT_EQ(activeNotices, 2);
    // The shared Application is reset at both ends so its state does not reach other tests.
    Application::shared().reset();
}

// The app's texts are read once, from any thread, and read again only when the resources
// folder moves (a test pointing KORVANE_RESOURCES at a folder of its own and back).
TEST(LocalizedTexts, AreReadOnceFromAnyThreadAndAgainWhenTheResourcesFolderMoves) {
    // Loads the shipped table directly: "cancel" maps to "Cancel" and an unknown key maps to
    // itself.
    const auto shipped = std::filesystem::path(KORVANE_SOURCE_DIR) / "resources";
    auto table = LocalizedStrings::load(shipped / "Localizable.json");
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table->text("cancel"), "Cancel");
    EXPECT_EQ(table->text("noSuchKey"), "noSuchKey");

    // The process id in the folder name keeps test processes running side by side from sharing it.
    const auto own = std::filesystem::temp_directory_path() /
                     ("korvane-system-resources-" + std::to_string(::getpid()));
    std::filesystem::create_directories(own);
    // A JSON array and unparsable text should both fail to load, as should a file that does not
    // exist.
    for (const char* bad : {"[1, 2]", "{not json"}) {
        std::ofstream(own / "Broken.json") << bad;
        EXPECT_FALSE(LocalizedStrings::load(own / "Broken.json").ok()) << bad;
    }
    EXPECT_FALSE(LocalizedStrings::load(own / "Missing.json").ok());

    std::ofstream(own / "Localizable.json") << R"({"cancel": "Abbrechen"})";
    {
        korvane::test::ScopedEnvironment moved{"KORVANE_RESOURCES", own.string()};
        // With KORVANE_RESOURCES pointing at own, resetting AppFolders makes localized() use own's
        // table. Eight threads each look up "cancel" 200 times, and any result other than
        // "Abbrechen" is counted in `wrong`.
        platform::storage::AppFolders::reset();
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&wrong] {
                for (int i = 0; i < 200; ++i)
                    if (localized("cancel") != "Abbrechen") ++wrong;
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(wrong.load(), 0);

        // Read once: a changed file is not read again while the folder stays.
        std::ofstream(own / "Localizable.json") << R"({"cancel": "Annuler"})";
        EXPECT_EQ(localized("cancel"), "Abbrechen");
        // The unknown-key fallback also holds with the test's own table.
        EXPECT_EQ(localized("noSuchKey"), "noSuchKey");
    }
    std::filesystem::remove_all(own);
    // The ScopedEnvironment has already restored the variable; resetting AppFolders after removing
    // the folder brings back the shipped table, so "Cancel" returns.
    platform::storage::AppFolders::reset();
    EXPECT_EQ(localized("cancel"), "Cancel");
}
