// ctest-label: startup
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <thread>

#include "platform/cloud/analytics_services.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/cloud_auth.h"
#include "platform/cloud/cloud_state.h"
#include "platform/cloud/messaging.h"
#include "platform/cloud/remote_config.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_home.h"

using namespace platform::cloud;
using korvane::test::pumpMainUntil;
using korvane::test::TempHome;

namespace {

// Holds one key of each kind that configValue reads back: string, integer and bool. It has no
// PROJECT_ID key, so it doubles as a property list that CloudOptions::fromPropertyList must
// refuse.
constexpr const char* kDefaultsPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>greeting</key><string>hello</string>
  <key>limit</key><integer>3</integer>
  <key>enabled</key><true/>
</dict>
</plist>
)";

class CloudServicesTest : public ::testing::Test {
  protected:
    // The four services are process-wide singletons, so each test starts by clearing what an
    // earlier test left in them.
    void SetUp() override {
        CloudApp::shared().reset();
        CloudAuth::shared().reset();
        Messaging::shared().reset();
        RemoteConfig::shared().reset();
    }
    // Only projectId and the remote config source are set. The tests below pass an empty source, a
    // file path or an http address.
    void useSource(const std::string& source) {
        CloudOptions options;
        options.projectId = "test";
        options.remoteConfigSource = source;
        CloudApp::shared().configure(options);
    }
    std::filesystem::path writeFile(const std::string& name, const std::string& text) {
        auto file = home.root() / name;
        EXPECT_TRUE(platform::storage::writeAtomically(file, text).ok());
        return file;
    }
    // fetch answers through the main loop, so the loop is pumped until the callback has stored its
    // status. If pumping gives up, the test fails and a "no answer" failure is returned instead.
    platform::Status fetchNow() {
        std::optional<platform::Status> result;
        RemoteConfig::shared().fetch([&](platform::Status status) { result = status; });
        EXPECT_TRUE(pumpMainUntil([&] { return result.has_value(); }));
        return result.value_or(platform::fail("no answer"));
    }
    // Returns whether activation changed the active values. The error argument is ignored, and a
    // missing answer counts as no change.
    bool activateNow() {
        std::optional<bool> changed;
        RemoteConfig::shared().activate(
            [&](bool didChange, std::optional<platform::Error>) { changed = didChange; });
        EXPECT_TRUE(pumpMainUntil([&] { return changed.has_value(); }));
        return changed.value_or(false);
    }

    TempHome home;
};

}  // namespace

TEST_F(CloudServicesTest, ConfigurationComesFromAPropertyList) {
    auto file = writeFile("services.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>PROJECT_ID</key><string>korvane-local</string></dict></plist>)");
    // Only PROJECT_ID is read out here; a missing file and a list without that key both fail.
    auto options = CloudOptions::fromPropertyList(file);
    ASSERT_TRUE(options.ok()) << options.error();
    EXPECT_EQ(options->projectId, "korvane-local");
    EXPECT_FALSE(CloudOptions::fromPropertyList(home.root() / "missing.plist").ok());
    EXPECT_FALSE(CloudOptions::fromPropertyList(writeFile("empty.plist", kDefaultsPlist)).ok());

    // The recorder keeps calls in the order made, so setting the log level before configure shows
    // up in that order.
    CloudApp::shared().setLogLevel(CloudApp::kLogLevelError);
    CloudApp::shared().configure(*options);
    EXPECT_TRUE(CloudApp::shared().isConfigured());
    EXPECT_EQ(CloudApp::shared().recorder().names(),
              (std::vector<std::string>{"cloud.setLogLevel", "cloud.configure"}));
}

TEST_F(CloudServicesTest, TheAnonymousAccountIsKeptAcrossLaunches) {
    std::optional<std::string> first;
    CloudAuth::shared().signInAnonymously([&](auto result) { first = result->uid; });
    ASSERT_TRUE(pumpMainUntil([&] { return first.has_value(); }));
    // An anonymous uid is 28 characters long.
    EXPECT_EQ(first->size(), 28u);
    EXPECT_EQ(CloudAuth::shared().currentUser()->uid, *first);

    CloudAuth::shared().reset();  // a new launch
    EXPECT_FALSE(CloudAuth::shared().currentUser().has_value());
    std::optional<std::string> second;
    CloudAuth::shared().signInAnonymously([&](auto result) { second = result->uid; });
    ASSERT_TRUE(pumpMainUntil([&] { return second.has_value(); }));
    // After reset the user is gone from memory, yet sign-in under the same home gives back the
    // same uid.
    EXPECT_EQ(second, first);

    // While a second TempHome is alive, sign-in yields a uid different from the first. The account
    // goes with the home folder, not with the process.
    TempHome otherInstall;
    std::optional<std::string> third;
    CloudAuth::shared().signInAnonymously([&](auto result) { third = result->uid; });
    ASSERT_TRUE(pumpMainUntil([&] { return third.has_value(); }));
    EXPECT_NE(third, first);
}

TEST_F(CloudServicesTest, DefaultsHoldUntilFetchedValuesAreActivated) {
    // setDefaults reads the plist file; afterwards each key reports its default value and the
    // source defaultValue.
    ASSERT_TRUE(
        RemoteConfig::shared().setDefaults(writeFile("defaults.plist", kDefaultsPlist)).ok());
    EXPECT_EQ(RemoteConfig::shared().configValue("greeting").stringValue(), "hello");
    EXPECT_EQ(RemoteConfig::shared().configValue("limit").numberValue(), 3);
    EXPECT_TRUE(RemoteConfig::shared().configValue("enabled").boolValue());
    EXPECT_EQ(RemoteConfig::shared().configValue("greeting").source,
              RemoteConfigValueSource::defaultValue);
    // A key found nowhere still returns a value, marked staticValue.
    EXPECT_EQ(RemoteConfig::shared().configValue("unknown").source,
              RemoteConfigValueSource::staticValue);

    useSource("");  // nothing to fetch: success, nothing changes
    EXPECT_TRUE(fetchNow().ok());
    EXPECT_FALSE(activateNow());

    // fetch only stores the JSON; configValue keeps serving the default until activate() promotes
    // it.
    useSource(writeFile("remote.json", R"({"greeting": "welcome"})").string());
    ASSERT_TRUE(fetchNow().ok());
    EXPECT_EQ(RemoteConfig::shared().configValue("greeting").stringValue(),
              "hello");  // fetched, not active
    EXPECT_TRUE(activateNow());
    EXPECT_EQ(RemoteConfig::shared().configValue("greeting").stringValue(), "welcome");
    EXPECT_EQ(RemoteConfig::shared().configValue("greeting").source,
              RemoteConfigValueSource::remote);
    // limit is absent from the fetched JSON, so it still falls back to its default of 3.
    EXPECT_EQ(RemoteConfig::shared().configValue("limit").numberValue(), 3);
    // Activating the same fetched values a second time reports no change.
    EXPECT_FALSE(activateNow());

    // A failed fetch keeps what was activated, also for the next launch.
    useSource((home.root() / "gone.json").string());
    EXPECT_FALSE(fetchNow().ok());
    RemoteConfig::shared().reset();
    EXPECT_EQ(RemoteConfig::shared().configValue("greeting").stringValue(), "welcome");
}

// A configuration nested deeper than a recursive parser's stack allows, fetched or kept in
// the services' state file by an earlier run, is refused like any broken one, as is a source
// that is a pipe: nothing crashes or waits, and the defaults stay.
TEST_F(CloudServicesTest, AConfigurationNestedTooDeepOrAPipeIsRefusedAndTheDefaultsStay) {
    ASSERT_TRUE(
        RemoteConfig::shared().setDefaults(writeFile("defaults.plist", kDefaultsPlist)).ok());
    // Size of the input: greeting opens one outer map, followed by 60,000 nested maps under key a
    // and the value 1. Then come 60,000 closing braces for those maps and one more for the outer
    // map. The result is 60,001 levels of nesting in well-formed JSON.
    std::string deep = R"({"greeting": )";
    for (int i = 0; i < 60000; ++i) deep += R"({"a":)";
    deep += "1" + std::string(60000, '}') + "}";
    useSource(writeFile("deep.json", deep).string());
    EXPECT_FALSE(fetchNow().ok());
    const auto pipe = home.root() / "pipe.json";
    // No process opens the FIFO for writing, so an ordinary blocking open or read of it would
    // never return. fetch has to come back with a failure instead.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    useSource(pipe.string());
    EXPECT_FALSE(fetchNow().ok());
    // Neither failed fetch left values to activate.
    EXPECT_FALSE(activateNow());

    // Both slots, active and fetched, hold the deep text, so the next launch has no well-formed
    // stored set to fall back on.
    ASSERT_TRUE(cloudState().set("remoteConfig.active", deep).ok());
    ASSERT_TRUE(cloudState().set("remoteConfig.fetched", deep).ok());
    RemoteConfig::shared().reset();  // a new launch reads them
    ASSERT_TRUE(
        RemoteConfig::shared().setDefaults(writeFile("defaults.plist", kDefaultsPlist)).ok());
    // The stored sets are refused on load: activation changes nothing and greeting is back to its
    // plist default.
    EXPECT_FALSE(activateNow());
    EXPECT_EQ(RemoteConfig::shared().configValue("greeting").stringValue(), "hello");
    EXPECT_EQ(RemoteConfig::shared().configValue("greeting").source,
              RemoteConfigValueSource::defaultValue);
}

TEST_F(CloudServicesTest, FetchReadsALocalServerAndRefusesPlainHttpElsewhere) {
    httplib::Server server;
    server.Get("/config", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"greeting": "served"})", "application/json");
    });
    server.Get("/broken", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("not json", "text/plain");
    });
    // bind_to_any_port picks a free port on loopback; the helper thread serves on it until stop()
    // below.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving = korvane::test::startHttpServer(server, port);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    // Each read is bounded by a 5 s timeout. A good answer is parsed into a JSON object that can
    // be indexed by key.
    auto served = readRemoteConfigSource(base + "/config", std::chrono::seconds(5));
    ASSERT_TRUE(served.ok()) << served.error();
    EXPECT_EQ((*served)["greeting"], "served");
    // A body that is not JSON fails, and so does a path with no handler, which httplib answers
    // with 404.
    EXPECT_FALSE(readRemoteConfigSource(base + "/broken", std::chrono::seconds(5)).ok());
    EXPECT_FALSE(readRemoteConfigSource(base + "/missing", std::chrono::seconds(5)).ok());
    // Plain http to a host other than the local server is refused, and so is a file URL.
    EXPECT_FALSE(readRemoteConfigSource("http://example.org/config", std::chrono::seconds(5)).ok());
    EXPECT_FALSE(readRemoteConfigSource("file:///etc/passwd", std::chrono::seconds(5)).ok());

    // The same address, used as the configured source, goes through fetch and activate the same
    // way a file does.
    useSource(base + "/config");
    ASSERT_TRUE(fetchNow().ok());
    EXPECT_TRUE(activateNow());
    EXPECT_EQ(RemoteConfig::shared().configValue("greeting").stringValue(), "served");
    // stop() ends the server's listen loop; joining before it would block forever.
    server.stop();
    serving.join();
}

TEST_F(CloudServicesTest, MessagingHandsOutOneTokenAndRecordsTopics) {
    // Records every token the delegate is handed, in arrival order.
    struct Delegate : MessagingDelegate {
        std::vector<std::optional<std::string>> tokens;
        void messagingDidReceiveRegistrationToken(
            const std::optional<std::string>& token) override {
            tokens.push_back(token);
        }
    };
    auto delegate = std::make_shared<Delegate>();
    Messaging::shared().setDelegate(delegate);
    // setDelegate alone leads to a token being delivered on the main loop, and it matches the one
    // fcmToken() reports.
    ASSERT_TRUE(pumpMainUntil([&] { return !delegate->tokens.empty(); }));
    ASSERT_TRUE(delegate->tokens[0].has_value());
    EXPECT_EQ(delegate->tokens[0], Messaging::shared().fcmToken());

    bool subscribed = false;
    // subscribed turns true only for a call without an error, so a failed subscribe makes the pump
    // give up.
    Messaging::shared().subscribe(
        "countdown", [&](std::optional<platform::Error> error) { subscribed = !error; });
    ASSERT_TRUE(pumpMainUntil([&] { return subscribed; }));
    EXPECT_EQ(Messaging::shared().topics(), std::set<std::string>{"countdown"});
    EXPECT_EQ(Messaging::shared().recorder().names(),
              (std::vector<std::string>{"messaging.setDelegate", "messaging.subscribe"}));
}

TEST(AnalyticsSinkTest, LinesFromManyThreadsArriveWholeAndFlushed) {
    TempHome home;
    auto file = home.root() / "lines" / "events.jsonl";
    {
        // The inner block owns the sink, so it is still open while the file is read and closes at
        // the block's end.
        JsonLinesSink sink(file);
        std::vector<std::thread> threads;
        // 4 threads × 200 writes = 800 lines. Each line is padded with 100 characters, so
        // interleaved writes would break lines apart.
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&sink, t] {
                for (int i = 0; i < 200; ++i)
                    sink.write({{"thread", t}, {"index", i}, {"pad", std::string(100, 'x')}});
            });
        }
        for (auto& thread : threads) thread.join();
        // Read while the sink is still open: every line is already in the file.
        auto text = platform::storage::readText(file);
        ASSERT_TRUE(text.ok());
        std::istringstream lines(*text);
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            // With exceptions off, nlohmann::json returns a discarded value for an unparsable line
            // instead of throwing. A torn line therefore fails the assertion and prints itself.
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            ASSERT_FALSE(parsed.is_discarded()) << line;
            ++count;
        }
        // Any lost or merged line moves the count away from 800.
        EXPECT_EQ(count, 800);
    }
}

TEST(AnalyticsServicesTest, EachServiceWritesItsOwnFileAndNeverItsKey) {
    TempHome home;
    auto& analytics = Analytics::shared();
    auto& attribution = Attribution::shared();
    auto& product = ProductAnalytics::shared();
    // The three services are shared singletons; resetting clears what earlier tests left in them.
    analytics.reset();
    attribution.reset();
    product.reset();

    // Both secrets are handed over first; then each service logs at least one record to its own
    // file.
    attribution.setDeveloperKey("SECRET-DEV-KEY");
    product.initialize("secret-project-token", std::chrono::seconds(60));
    // These are edge values: an empty string list and a null user property.
    analytics.logEvent("app_start", {{"active_experiments", std::vector<std::string>{}}});
    analytics.setUserProperty(std::nullopt, "deviceId");
    attribution.logEvent("af_app_start", {});
    product.identify("DEVICE-1", true);
    product.track("app_start", {{"count", int64_t{2}}});

    auto folder = platform::storage::AppFolders::current().data / "analytics";
    std::string all;
    for (const char* name : {"analytics.jsonl", "attribution.jsonl", "product-analytics.jsonl"}) {
        auto text = platform::storage::readText(folder / name);
        ASSERT_TRUE(text.ok()) << name;
        all += *text;
    }
    // Neither secret appears in any of the three files, even though each service still holds its
    // secret, as the checks below show.
    EXPECT_EQ(all.find("SECRET-DEV-KEY"), std::string::npos);
    EXPECT_EQ(all.find("secret-project-token"), std::string::npos);
    auto events = platform::storage::readText(folder / "product-analytics.jsonl");
    // identify writes the distinct id into the product-analytics file. events is dereferenced
    // directly, relying on the same file having been read successfully above.
    EXPECT_NE(events->find(R"("distinctId":"DEVICE-1")"), std::string::npos);
    EXPECT_TRUE(attribution.hasDeveloperKey());
    EXPECT_EQ(product.token(), "secret-project-token");

    auto memory = std::make_shared<MemorySink>();
    // From here on, analytics records go to memory instead of to its file.
    analytics.setSink(memory);
    analytics.logEvent("tap_share", {{"object", AnalyticsObject{"<Dance>"}}});
    ASSERT_EQ(memory->records("event").size(), 1u);
    // The AnalyticsObject is recorded as its plain string.
    EXPECT_EQ(memory->records("event")[0]["parameters"]["object"], "<Dance>");
    // ProductAnalytics accepts a string list but not an AnalyticsObject.
    EXPECT_FALSE(ProductAnalytics::acceptsValue(AnalyticsObject{"<Dance>"}));
    EXPECT_TRUE(ProductAnalytics::acceptsValue(std::vector<std::string>{"test"}));
}
