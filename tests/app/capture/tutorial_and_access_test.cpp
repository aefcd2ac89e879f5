// ctest-label: avatar-screens
#include <gtest/gtest.h>

#include "app/capture/access_checker.h"
#include "app/capture/tutorial_progress.h"
#include "platform/cloud/analytics_services.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/application.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace std::chrono_literals;
using AccessStatus = AccessChecker::Status;
using MediaType = AccessChecker::MediaType;

namespace {

// Installs a fresh memory sink for each test's lifetime and gives the test a lookup of logged
// event parameters in recording order.
class WithAnalytics : public ::testing::Test {
  protected:
    WithAnalytics() { platform::cloud::Analytics::shared().setSink(analytics); }
    ~WithAnalytics() override { platform::cloud::Analytics::shared().setSink(nullptr); }
    std::vector<nlohmann::json> eventsNamed(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (const auto& record : analytics->records("event")) {
            if (record["name"] == name) found.push_back(record["parameters"]);
        }
        return found;
    }
    test::TempHome home;
    std::shared_ptr<platform::cloud::MemorySink> analytics =
        std::make_shared<platform::cloud::MemorySink>();
};

using TutorialTest = WithAnalytics;
using AccessTest = WithAnalytics;

// Appearances at 0 s and 30 s mean the latest one counts. Going to capture 2.6 s later logs
// time_past 3. The seen flag is set only once the push closure returns true.
TEST_F(TutorialTest, TheFlagIsSetOnlyWhenTheCaptureScreenWasPushed) {
    auto now = std::chrono::steady_clock::time_point{};
    TutorialProgress progress([&] { return now; });
    progress.screenWillAppear();
    now += 30s;
    progress.screenWillAppear();  // the latest appearance counts
    now += 2600ms;
    EXPECT_FALSE(progress.goToCapture([] { return false; }));  // no navigation: nothing pushed
    EXPECT_FALSE(TutorialProgress::alreadyShown());
    ASSERT_FALSE(eventsNamed("tutorial_skipped").empty());
    EXPECT_EQ(eventsNamed("tutorial_skipped").back()["time_past"], 3);

    int pushes = 0;
    EXPECT_TRUE(progress.goToCapture([&] { return ++pushes == 1; }));
    EXPECT_TRUE(TutorialProgress::alreadyShown());
    EXPECT_EQ(pushes, 1);
}

// A progress object that never saw an appearance reports zero seconds watched.
TEST_F(TutorialTest, WithoutAnAppearanceTheWatchTimeIsZero) {
    TutorialProgress progress;
    EXPECT_EQ(progress.watchSeconds(), 0);
}

// Video status comes from a local variable and audio is always authorized. A request only stores
// its completion in pending, so the test decides when and on which thread the answer arrives.
TEST_F(AccessTest, TheForegroundRepublishesBothStatusesAndAnswersArriveOnTheMainLoop) {
    AccessStatus video = AccessStatus::notDetermined;
    std::function<void(bool)> pending;
    auto checker = AccessChecker::make(
        {[&](MediaType type) {
             return type == MediaType::video ? video : AccessStatus::authorized;
         },
         [&](MediaType, std::function<void(bool)> completion) { pending = completion; }, nullptr});
    std::vector<AccessStatus> published;
    auto watch = checker->videoAccessStatusPublisher().sink(
        [&](const AccessStatus& status) { published.push_back(status); });
    auto audio = 0;
    auto watchAudio =
        checker->audioAccessStatusPublisher().sink([&](const AccessStatus&) { ++audio; });

    platform::dispatch::NotificationCenter::defaultCenter().post(
        platform::system::Application::sceneWillEnterForegroundNotification);
    // After the foreground notice, the video publisher reaches two deliveries, and audio also gets
    // two even though its value never changed.
    ASSERT_TRUE(test::pumpMainUntil([&] { return published.size() == 2; }));
    EXPECT_EQ(audio, 2);  // unchanged, still published

    checker->requestAccess(MediaType::video);
    EXPECT_EQ(eventsNamed("request_video_access").size() > 0, true);
    // The completion runs on another thread. The new status becomes visible only after the main
    // loop runs, so it is polled there.
    std::thread([&] { pending(true); }).join();
    EXPECT_EQ(checker->videoAccessStatus(),
              AccessStatus::notDetermined);  // not on the foreign thread
    ASSERT_TRUE(test::pumpMainUntil(
        [&] { return checker->videoAccessStatus() == AccessStatus::authorized; }));

    // Already refused: no event, the refusal is published again.
    video = AccessStatus::denied;
    checker->refresh();
    analytics->clear();
    checker->requestAccess(MediaType::video);
    pending(false);
    platform::dispatch::main().drain();
    EXPECT_TRUE(eventsNamed("request_video_access").empty());
    EXPECT_EQ(checker->videoAccessStatus(), AccessStatus::denied);
}

TEST_F(AccessTest, OnLinuxTheAnswerToOurPromptIsStored) {
    // With the default checker, the answer to the prompt is saved in user defaults under
    // cameraAnswerKey. This is why a second checker also starts out authorized.
    auto checker = AccessChecker::make();  // the settings name no camera node that exists here
    EXPECT_EQ(checker->videoAccessStatus(), AccessStatus::notDetermined);
    checker->requestAccess(MediaType::video);
    ASSERT_TRUE(test::pumpMainUntil(
        [&] { return checker->videoAccessStatus() == AccessStatus::authorized; }));
    EXPECT_EQ(AccessChecker::make()->videoAccessStatus(), AccessStatus::authorized);  // remembered

    // Writing "denied" to the same key and refreshing makes the checker report denied. A new
    // request leaves it denied, and the platform status agrees. The stored answer is reset at the
    // end for the tests that follow.
    ASSERT_TRUE(
        platform::storage::UserDefaults::standard().set(AccessChecker::cameraAnswerKey, "denied"));
    checker->refresh();
    EXPECT_EQ(checker->videoAccessStatus(), AccessStatus::denied);
    checker->requestAccess(MediaType::video);  // a no stays a no
    platform::dispatch::main().drain();
    EXPECT_EQ(checker->videoAccessStatus(), AccessStatus::denied);
    EXPECT_EQ(platform::capture::authorizationStatus(MediaType::video), AccessStatus::denied);
    platform::capture::resetAuthorizationStatus();
}

// Two requests are made before the main loop runs, and neither completion runs synchronously.
// After pumping, both have run, but only one result event, restricted, is logged. A later call
// without a completion logs nothing more.
TEST_F(AccessTest, TrackingIsAnsweredOnceOnTheMainLoop) {
    int completions = 0;
    ATTManager::shared().requestAuthorizationIfNeeded([&] { ++completions; });
    ATTManager::shared().requestAuthorizationIfNeeded([&] { ++completions; });
    EXPECT_EQ(completions, 0);  // never before the main loop runs
    ASSERT_TRUE(test::pumpMainUntil([&] { return completions == 2; }));
    // No prompt is shown on this system: only the answer is reported.
    EXPECT_TRUE(eventsNamed("permission_ask_att").empty());
    ASSERT_EQ(eventsNamed("permission_ask_att_result").size(), 1u);
    EXPECT_EQ(eventsNamed("permission_ask_att_result").back()["att_status"], "restricted");
    ATTManager::shared().requestAuthorizationIfNeeded();
    EXPECT_EQ(eventsNamed("permission_ask_att_result").size(), 1u);
}

}  // namespace
