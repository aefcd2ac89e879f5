// ctest-label: partner
#include <gtest/gtest.h>

#include "app/composition/service_locator.h"
#include "app/core/core_data_container.h"
#include "app/core/logger.h"
#include "app/engagement/notification_schedule.h"
#include "app/qubo/avatar_storer.h"
#include "app/qubo/avatar_uploader.h"
#include "app/qubo/background_task_plugin.h"
#include "app/qubo/custom_publisher.h"
#include "app/qubo/logger_plugin.h"
#include "app/qubo/qubo_api.h"
#include "app/qubo/qubo_user.h"
#include "platform/net/network_logger_plugin.h"
#include "platform/storage/files.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using korvane::test::pumpMainUntil;
using korvane::test::TempHome;
namespace net = platform::net;

namespace {

// FakeHost records each beginTask name, keeps only the latest expiry callback, numbers tasks by
// pre-incrementing began and logs every endTask id, so a test can count begins and ends and fire
// expiry by hand.
class FakeHost final : public BackgroundTaskHost {
  public:
    TaskId beginTask(const std::string& name, std::function<void()> onExpiry) override {
        names.push_back(name);
        expiry = std::move(onExpiry);
        // Pre-incrementing makes the first task id 1 and leaves began equal to the number of
        // begins so far.
        return ++began;
    }
    void endTask(TaskId task) override { ended.push_back(task); }

    std::vector<std::string> names;
    std::function<void()> expiry;
    TaskId began = 0;
    std::vector<TaskId> ended;
};

// A 200 answer with no headers and an empty body, used as a plain successful answer that closes
// one in-flight request.
net::HttpResult okResult() {
    return net::Response{200, {}, {}, "https://h.example"};
}

// Flushing first pushes buffered lines into the file; a failed read yields an empty string, so the
// finds below simply miss.
std::string logText() {
    appLogger().flush();
    return platform::storage::readText(AppLogger::defaultFilePath()).valueOr("");
}

}  // namespace

// Two prepares before any answer begin the host task once and count two in flight; the first
// answer ends nothing, and only the second ends task 1 and resets bgTask to invalidTask.
TEST(BackgroundTaskPlugin, OverlappingRequestsShareOneTask) {
    auto host = std::make_shared<FakeHost>();
    auto plugin = std::make_shared<BackgroundTaskPlugin>(host);
    auto target = QuboAPI::avatarInit();
    (void)plugin->prepare({}, target);
    (void)plugin->prepare({}, target);
    EXPECT_EQ(host->began, 1);
    EXPECT_EQ(plugin->numInFlight(), 2);
    plugin->didReceive(okResult(), target);
    EXPECT_TRUE(host->ended.empty());
    plugin->didReceive(okResult(), target);
    EXPECT_EQ(host->ended, (std::vector<BackgroundTaskHost::TaskId>{1}));
    EXPECT_EQ(plugin->bgTask(), BackgroundTaskHost::invalidTask);
}

// Expiry resets the count to 0 and ends the task, yet each late answer still decrements, to -1 and
// then -2, and calls endTask again; a prepare while below zero only raises the count to -1 and
// begins no task, so began stays 1.
TEST(BackgroundTaskPlugin, ExpiryEndsTheTaskAndLateAnswersCountBelowZero) {
    auto host = std::make_shared<FakeHost>();
    auto plugin = std::make_shared<BackgroundTaskPlugin>(host);
    auto target = QuboAPI::avatarInit();
    (void)plugin->prepare({}, target);
    (void)plugin->prepare({}, target);
    host->expiry();
    EXPECT_EQ(plugin->numInFlight(), 0);
    EXPECT_EQ(plugin->bgTask(), BackgroundTaskHost::invalidTask);
    plugin->didReceive(okResult(), target);
    plugin->didReceive(okResult(), target);
    EXPECT_EQ(plugin->numInFlight(), -2);
    EXPECT_EQ(host->ended.size(), 3u);  // the expiry, then the (invalid) task again for each answer
    (void)plugin->prepare({}, target);  // below zero: only counts up
    EXPECT_EQ(host->began, 1);
    EXPECT_EQ(plugin->numInFlight(), -1);
}

// Five secrets are planted in the password, the bearer header, the signed response address and
// both tokens; the log must show the request as a curl line, the bodies, both failures and the
// empty response, but none of the secrets.
TEST(LoggerPlugin, LogsRequestsAndResponsesWithoutSecrets) {
    TempHome home;
    LoggerPlugin plugin;
    auto target = QuboAPI::login({"user@korvane.app", "pw-secret-1"});
    net::Request request;
    request.url = "https://h.example/v1/users/login/jwt";
    request.method = net::Method::post;
    request.headers.set("Authorization", "Bearer at-secret-2");
    std::string body = "username=user@korvane.app&password=pw-secret-1";
    request.body.assign(body.begin(), body.end());
    plugin.willSend(request, target);

    net::Response response{
        200, {{"Content-Type", "application/json"}}, {}, "https://h.example/u?X-Sig=sig-secret-3"};
    std::string answer = R"({"access_token":"at-secret-4","refresh_token":"rt-secret-5"})";
    response.body.assign(answer.begin(), answer.end());
    plugin.didReceive(response, target);

    // A 500 whose body bytes 0xff 0xfe are not text, so the log shows the cannot-map marker in
    // place of a body.
    net::Response binary{500, {}, {0xff, 0xfe}, "https://h.example/x"};
    plugin.didReceive(platform::fail(net::HttpError::statusCode(binary)), target);
    plugin.didReceive(platform::fail(net::HttpError::transport("Couldn't connect")), target);
    plugin.logNetworkResponse(nullptr, target, false);
    // The log is read only once the main loop has been pumped until the text holds
    // "ApplicationState - ".
    ASSERT_TRUE(
        pumpMainUntil([] { return logText().find("ApplicationState - ") != std::string::npos; }));

    std::string log = logText();
    EXPECT_NE(log.find("HttpClient_Logger: ["), std::string::npos);
    EXPECT_NE(log.find("] Request: $ curl"), std::string::npos);
    EXPECT_NE(log.find("Response Body: "), std::string::npos);
    EXPECT_NE(log.find("## Cannot map data to String ##"),
              std::string::npos);  // the status failure as a response
    EXPECT_NE(log.find("Error calling QuboAPI.login : Couldn't connect"), std::string::npos);
    EXPECT_NE(log.find("Received empty network response for QuboAPI.login."), std::string::npos);
    for (const char* secret :
         {"pw-secret-1", "at-secret-2", "sig-secret-3", "at-secret-4", "rt-secret-5"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

// Each sink runs the job closure once, handing it a fresh subscriber and taking back a cancellable
// handle; cancelling that subscription cancels its handle and stops later values.
TEST(CustomPublisher, StartsTheJobPerSubscriptionAndCancelsItsHandle) {
    struct Handle final : net::CancellableRequest {
        bool cancelled = false;
        void cancel() override { cancelled = true; }
        bool isCancelled() const override { return cancelled; }
    };
    int started = 0;
    std::vector<std::shared_ptr<Handle>> handles;
    std::vector<platform::reactive::Subscriber<int>> subscribers;
    CustomPublisher<int> publisher([&](platform::reactive::Subscriber<int> subscriber) {
        ++started;
        subscribers.push_back(subscriber);
        handles.push_back(std::make_shared<Handle>());
        return handles.back();
    });
    std::vector<int> values;
    bool finished = false;
    auto first = publisher.publisher().sink(
        [&](const platform::reactive::Completion& c) { finished = c.isFinished(); },
        [&](const int& v) { values.push_back(v); });
    // The captured subscriber is driven directly, so value and completion arrive synchronously
    // within the test.
    subscribers[0].receiveValue(7);
    subscribers[0].receiveCompletion(platform::reactive::Completion::finished());
    EXPECT_EQ(values, std::vector<int>{7});
    EXPECT_TRUE(finished);

    // This second sink has no completion handler; subscribing starts the job a second time, so
    // started becomes 2.
    auto second = publisher.publisher().sink([&](const int& v) { values.push_back(v); });
    EXPECT_EQ(started, 2);
    second.cancel();
    EXPECT_TRUE(handles[1]->isCancelled());
    subscribers[1].receiveValue(8);  // after the cancel nothing arrives
    EXPECT_EQ(values, std::vector<int>{7});
}

// The locator is reset before shared() so it is built fresh under the temporary home; quboProvider
// returns the same pointer on each call, and its three plugins sit in order: network logger, app
// logger, background task.
TEST(ServiceLocator, KeepsOnePartnerClientWithItsPluginsInOrder) {
    TempHome home;
    ServiceLocator::resetSharedForTesting();
    auto& registry = ServiceLocator::shared();
    EXPECT_TRUE(registry.isOnboardingVideoMuted());
    auto provider = registry.quboProvider();
    EXPECT_EQ(provider, registry.quboProvider());
    ASSERT_EQ(provider->plugins().size(), 3u);
    EXPECT_NE(dynamic_cast<net::NetworkLoggerPlugin*>(provider->plugins()[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<LoggerPlugin*>(provider->plugins()[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<BackgroundTaskPlugin*>(provider->plugins()[2].get()), nullptr);
    EXPECT_EQ(&registry.quboUser(), &QuboUser::shared());
}

// Both the persistent container and the locator are reset, so every service below is created anew
// and then must come back as the same instance on the next call.
TEST(ServiceLocator, HandsOutOneInstanceOfEachServiceAndTheSharedOnes) {
    TempHome home;
    resetPersistentContainer();
    ServiceLocator::resetSharedForTesting();
    auto& registry = ServiceLocator::shared();
    auto& creator = registry.avatarStorer();  // before the avatar store is asked for
    EXPECT_EQ(&creator, &registry.avatarStorer());
    EXPECT_NE(registry.avatarManager(), nullptr);
    // The storer holds the very avatar manager the locator hands out, so both work on one manager.
    EXPECT_EQ(creator.avatarManager(), registry.avatarManager());
    EXPECT_EQ(&registry.avatarUploader(), &registry.avatarUploader());
    EXPECT_EQ(&registry.notificationScheduleManager(), &registry.notificationScheduleManager());
    EXPECT_EQ(registry.tabsQuery(), registry.tabsQuery());
    // The default preset is a single model taken from the preset source.
    ASSERT_EQ(registry.defaultPreset().size(), 1u);
    EXPECT_EQ(registry.defaultPreset()[0].identifier, "dorel_qubo_lie");
    EXPECT_EQ(registry.defaultPreset()[0].sourceType, AvatarModel::DataSourceType::preset);
}

// Valid JSON is re-indented with two spaces and ": " separators, other text comes back unchanged,
// and bytes that are not valid text give an empty string.
TEST(ServiceLocator, PrettyJSONFormatterPrettyPrintsJSONAndKeepsOtherText) {
    auto bytes = [](const std::string& text) {
        return std::vector<unsigned char>(text.begin(), text.end());
    };
    EXPECT_EQ(ServiceLocator::prettyJSONFormatter(bytes(R"({"a":1})")), "{\n  \"a\": 1\n}");
    EXPECT_EQ(ServiceLocator::prettyJSONFormatter(bytes("plain text")), "plain text");
    EXPECT_EQ(ServiceLocator::prettyJSONFormatter({0xff, 0x00, 0xfe}), "");
}
