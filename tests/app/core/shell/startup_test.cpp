// ctest-label: startup
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app/core/core_data_model.h"
#include "app/core/logger.h"
#include "app/core/pe_analytics.h"
#include "app/core/settings.h"
#include "app/core/shell/app_startup.h"
#include "app/core/shell/scene_delegate.h"
#include "app/engagement/experiments.h"
#include "app/engagement/remote_notification.h"
#include "korvane_build_info.h"
#include "platform/cloud/analytics_services.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/crash_reporting.h"
#include "platform/cloud/messaging.h"
#include "platform/cloud/remote_config.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/application.h"
#include "platform/system/audio_session.h"
#include "platform/system/device.h"
#include "platform/system/user_notifications.h"
#include "platform/vision/detectors.h"
#include "tests/support/program_runner.h"
#include "tests/support/programs.h"
#include "tests/support/startup_home.h"

using namespace korvane;
using korvane::test::StartupHome;
namespace cloud = platform::cloud;
namespace sys = platform::system;

namespace {

std::vector<std::string> launchCalls() {
    std::vector<std::string> calls;
    for (const auto& call : platform::CallRecorder::merged({
             &cloud::CloudApp::shared().recorder(),
             &cloud::CrashReporting::shared().recorder(),
             &cloud::Attribution::shared().recorder(),
             &cloud::ProductAnalytics::shared().recorder(),
             &cloud::Analytics::shared().recorder(),
             &cloud::Messaging::shared().recorder(),
             &cloud::RemoteConfig::shared().recorder(),
             &sys::Application::shared().recorder(),
             &sys::UserNotificationCenter::current().recorder(),
             &sys::AudioSession::shared().recorder(),
         })) {
        calls.push_back(call.detail.empty() ? call.name : call.name + " " + call.detail);
    }
    return calls;
}

class StartupTest : public ::testing::Test {
  protected:
    StartupHome home;
};

}  // namespace

TEST_F(StartupTest, LaunchConfiguresEverythingInItsFixedOrder) {
    auto vendor = sys::Device::current().identifierForVendor();
    ASSERT_TRUE(vendor.has_value());
    auto app = HeadlessApp::start();
    app.settle();

    const std::vector<std::string> expected = {
        // outside services
        "cloud.setLogLevel 3",
        "cloud.configure korvane-local",
        "crashReporting.start",
        "attribution.setDeveloperKey",
        "attribution.setAppleAppID 1582043917",
        "attribution.setDelegate",
        "attribution.waitForATTUserAuthorization 120",
        "attribution.logEvent af_app_start",
        "productAnalytics.initialize 60",
        // analytics identity
        "productAnalytics.identify " + *vendor,
        "analytics.logEvent app_start",
        "attribution.logEvent app_start",
        "productAnalytics.track app_start",
        "analytics.setUserProperty deviceId",
        "analytics.setUserID set",
        // (experiment cohort) then the device model, idle timer, push handler, audio
        "analytics.setUserProperty ios_device",
        "application.setIdleTimerDisabled true",
        "messaging.setDelegate",
        "notifications.setDelegate",
        "audioSession.setCategory 2/13",
        // the scene becomes active
        "notifications.getNotificationSettings",
        "application.setApplicationIconBadgeNumber 0",
        "remoteConfig.setConfigSettings",
        "remoteConfig.setDefaults RemoteConfigDefaults.plist",
        "remoteConfig.activate",
        "remoteConfig.fetch",
        "attribution.start",
    };
    EXPECT_EQ(launchCalls(), expected);

    // The cohort was drawn after the launch event: that event carries no experiment.
    auto table = platform::storage::UserDefaults::standard().table("keyExperiments");
    ASSERT_TRUE(table.has_value());
    EXPECT_TRUE(table->at("test") == "active" || table->at("test") == "control");
    auto appStart = home.analytics->records("event").front();
    EXPECT_EQ(appStart["name"], "app_start");
    EXPECT_EQ(appStart["parameters"],
              (nlohmann::json{{"active_experiments", nlohmann::json::array()}}));
    // From then on the events carry the cohort the app delegate hands to analytics.
    AB::ExperimentManager::shared().setActive(true);
    PeAnalytics::log(PeAnalytics::Event::tap_share);
    EXPECT_EQ(home.analytics->records("event").back()["parameters"]["active_experiments"],
              nlohmann::json::array({"test"}));

    EXPECT_GT(appLaunchTime.load(), 0);
    EXPECT_TRUE(sys::Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(sys::AudioSession::shared().category(), sys::AudioCategory::playback);
    EXPECT_EQ(sys::AudioSession::shared().options(), 13u);
    EXPECT_EQ(home.analytics->records("userProperty")[1]["value"], "simulator/sandbox");
    EXPECT_EQ(RemoteNotification::shared()->authorizationStatus.get(),
              sys::AuthorizationStatus::notDetermined);
}

TEST_F(StartupTest, TheStoreReceiptPicksTheProductAnalyticsToken) {
    {
        auto app = HeadlessApp::start();  // the shipped settings name a sandbox receipt
        EXPECT_EQ(cloud::ProductAnalytics::shared().token(),
                  app.appDelegate()->keys().mixPanelDebug);
        app.settle();
    }
    korvane::test::resetStandIns();
    Settings::shared().merge({{"bundle", {{"appStoreReceipt", "/StoreKit/receipt"}}}});
    auto app = HeadlessApp::start();
    EXPECT_EQ(cloud::ProductAnalytics::shared().token(), app.appDelegate()->keys().mixPanelRelease);
    EXPECT_EQ(cloud::ProductAnalytics::shared().token(), "c8d1e6f3a9b2c7d4e0f5a8b1c6d3e9f2");
    app.settle();
}

TEST_F(StartupTest, ADeviceWithoutVendorIdentifierStillLaunches) {
    sys::Device::current().setIdentifierForVendorUnavailable(true);
    testing::internal::CaptureStdout();
    auto app = HeadlessApp::start();
    appLogger().flush();
    auto printed = testing::internal::GetCapturedStdout();
    app.settle();

    EXPECT_NE(printed.find("UIDevice: nil"), std::string::npos);
    auto identity = home.productAnalytics->records("identify");
    ASSERT_EQ(identity.size(), 1u);
    EXPECT_EQ(identity[0]["distinctId"], cloud::ProductAnalytics::shared().distinctId());
    auto properties = home.analytics->records("userProperty");
    EXPECT_EQ(properties[0]["name"], "deviceId");
    EXPECT_EQ(properties[0]["value"], "");
    EXPECT_TRUE(home.analytics->records("userId")[0]["value"].is_null());
}

TEST_F(StartupTest, EveryActivationRefreshesStatusBadgeConfigurationAndAttribution) {
    auto app = HeadlessApp::start();
    app.settle();
    sys::UserNotificationCenter::current().setAuthorizationStatus(
        sys::AuthorizationStatus::authorized);
    sys::Application::shared().setApplicationIconBadgeNumber(3);

    std::vector<std::optional<sys::AuthorizationStatus>> statuses;
    bool publishedOnMain = true;
    auto subscription =
        RemoteNotification::shared()->authorizationStatus.publisher().sink([&](const auto& status) {
            publishedOnMain = publishedOnMain && platform::dispatch::main().isCurrent();
            statuses.push_back(status);
        });
    app.host().enterBackground();
    app.host().enterForeground();
    app.host().becomeActive();
    app.settle();
    app.host().resignActive();
    app.host().becomeActive();
    app.settle();

    EXPECT_EQ(statuses.back(), sys::AuthorizationStatus::authorized);
    EXPECT_TRUE(publishedOnMain);
    EXPECT_EQ(sys::Application::shared().applicationIconBadgeNumber(), 0);
    auto names = cloud::Attribution::shared().recorder().names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "attribution.start"), 3);
    auto fetches = cloud::RemoteConfig::shared().recorder().names();
    EXPECT_EQ(std::count(fetches.begin(), fetches.end(), "remoteConfig.fetch"), 3);
    EXPECT_EQ(home.attribution->records("launch").size(), 3u);
}

TEST_F(StartupTest, AnUnreachableConfigurationSourceIsPrintedAndDefaultsStay) {
    Settings::shared().merge({{"cloud", {{"remoteConfigSource", "http://127.0.0.1:1/config"}}}});
    testing::internal::CaptureStdout();
    auto app = HeadlessApp::start();
    app.settle();
    auto printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("pelmora.remote.fetchError "), std::string::npos);
    EXPECT_EQ(cloud::RemoteConfig::shared()
                  .configValue("askRateAfterNumberOfRecordedVideo")
                  .numberValue(),
              4);
}

TEST_F(StartupTest, GoingToTheBackgroundReportsTheCloseAndSavesTheStore) {
    auto app = HeadlessApp::start();
    app.settle();
    auto context = app.appDelegate()->persistentContainer().viewContext();
    app.host().enterBackground();  // nothing to save
    EXPECT_EQ(home.analytics->records("event").back()["name"], "app_close");

    app.host().enterForeground();
    app.host().becomeActive();
    auto avatar = context->insert<CoreDataAvatar>();
    avatar->setId(std::string("A1"));
    app.host().enterBackground();
    EXPECT_FALSE(context->hasChanges());
    auto closes = home.productAnalytics->records("event");
    EXPECT_EQ(std::count_if(closes.begin(), closes.end(),
                            [](const auto& r) { return r["name"] == "app_close"; }),
              2);
}

TEST_F(StartupTest, AFailedSaveIsLoggedAndTheAppGoesOn) {
    auto app = HeadlessApp::start();
    app.settle();
    auto& container = app.appDelegate()->persistentContainer();
    auto context = container.viewContext();
    auto kept = context->insert<CoreDataAvatar>();
    kept->setId(std::string("kept"));
    ASSERT_TRUE(app.appDelegate()->saveContext().ok());

    auto waiting = context->insert<CoreDataAvatar>();
    waiting->setId(std::string("waiting"));
    // A record the store refuses (a required value is missing): the save cannot finish.
    auto version = context->insert<CoreDataAnimationVersion>();
    ASSERT_TRUE(version->setValue("version", platform::storage::AttributeValue()).ok());
    testing::internal::CaptureStdout();
    auto saved = app.appDelegate()->saveContext();
    appLogger().flush();
    auto printed = testing::internal::GetCapturedStdout();

    ASSERT_FALSE(saved.ok());
    EXPECT_NE(printed.find("Unresolved error "), std::string::npos);
    EXPECT_TRUE(context->hasChanges());
    auto found = CoreDataAvatar::fetch("kept", *context);
    ASSERT_TRUE(found.ok());
    EXPECT_NE(*found, nullptr);
    version->setVersion(2);
    EXPECT_TRUE(app.appDelegate()->saveContext().ok());  // the next save writes what waited
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(StartupTest, LinksActivitiesAndPushesReachAttribution) {
    auto app = HeadlessApp::start();
    app.settle();
    app.host().openURLs({"korvane://first", "korvane://second"});
    app.host().openURLs({});
    app.host().continueUserActivity({"browsing", "https://korvane.app/dance"});
    app.host().receiveRemoteNotification({{"gcm.message_id", "m1"}});
    auto opened = home.attribution->records("openUrl");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["url"], "korvane://first");
    EXPECT_EQ(home.attribution->records("userActivity").size(), 1u);
    EXPECT_EQ(home.attribution->records("push").size(), 1u);
    EXPECT_TRUE(app.appDelegate()->openURL("korvane://direct", {{"source", "x"}}));
}

TEST(ConversionDataTest, PrintsHowTheAppWasInstalled) {
    struct Case {
        nlohmann::json data;
        std::string printed;
    };
    const Case cases[] = {
        {{{"af_status", "Non-organic"},
          {"media_source", "ads"},
          {"campaign", "spring"},
          {"is_first_launch", 1}},
         "This is a Non-Organic install. Media source: ads  Campaign: spring\nFirst Launch\n"},
        {{{"af_status", "Non-organic"}, {"media_source", "ads"}}, ""},
        {{{"af_status", "Organic"}, {"is_first_launch", 0}},
         "This is an organic install.\nNot First Launch\n"},
        {{{"af_status", 3}, {"is_first_launch", "1"}}, ""},
        {nlohmann::json::object(), ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        AppDelegate::handleConversionData(c.data);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.data.dump();
    }
    EXPECT_EQ(debugDescription(std::nullopt), "nil");
    EXPECT_EQ(debugDescription(std::string("AB")), "Optional(\"AB\")");
}

// A program that ends while face detections run on a queue waits for them: on the global
// queue (the dance tab's warm-up detection when the window closes) or on an operation queue,
// whose threads are its own. It ends with its status, never with a crash in a detection whose
// models the exit tore down, and only once every detection has ended. Several runs, as the
// detections meet the exit at different points.
// ctest-timeout: 600
TEST(EndProcess, AProgramEndingWhileDetectionsRunOnAnyQueueWaitsForThem) {
    ASSERT_TRUE(
        std::filesystem::exists(platform::vision::modelsFolder() / "blazeface-back-256.onnx"))
        << "the detection models are missing from " << platform::vision::modelsFolder()
        << ": run scripts/setup";
    const auto picture = platform::storage::AppFolders::current().resources / "thumbnail.png";
    for (const char* queue : {"global", "operations"}) {
        SCOPED_TRACE(queue);
        const std::string command = std::string(KORVANE_TEST_PROGRAMS_DIR) +
                                    "/exit-during-detection '" + picture.string() + "' " + queue +
                                    " 2>&1";
        for (int run = 0; run < 10; ++run) {
            FILE* child = ::popen(command.c_str(), "r");
            ASSERT_NE(child, nullptr);
            std::string output;
            char buffer[4096];
            for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
                output.append(buffer, got);
            const int status = ::pclose(child);
            ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by signal "
                                           << (WIFSIGNALED(status) ? WTERMSIG(status) : -1) << "\n"
                                           << output;
            EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << run << "\n" << output;
            size_t ended = 0;
            for (size_t at = 0; (at = output.find("detection ended", at)) != std::string::npos;
                 ++at)
                ++ended;
            EXPECT_EQ(ended, 8u) << "run " << run << "\n" << output;
        }
    }
}

// A damaged settings.json in the config folder does not stop the app, nor is it passed over
// in silence: a warning names the file and what is wrong with it, on standard error and in
// the log, and the app goes on with the shipped settings.
TEST(DamagedSettings, AreNamedWithTheirCauseAndTheDefaultsApply) {
    const struct {
        const char* content;
        const char* cause;
    } cases[] = {
        {R"({"attribution": {"appleId": )", "parse error"},
        {R"(["not", "an", "object"])", "it holds no JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        StartupHome home;
        const auto file = home.root() / "Config" / "settings.json";
        ASSERT_TRUE(platform::storage::createFolders(file.parent_path()));
        ASSERT_TRUE(platform::storage::writeAtomically(file, std::string(c.content)));
        korvane::test::ProgramRun run({"--headless"});
        EXPECT_EQ(run.wait(), 0) << run.messages();
        const std::string warning = "Ignoring " + file.string() + ": ";
        const auto shown = run.messages().find(warning);
        ASSERT_NE(shown, std::string::npos) << run.messages();
        EXPECT_NE(run.messages().find(c.cause, shown), std::string::npos) << run.messages();
        EXPECT_NE(run.messages().find("The default settings apply.", shown), std::string::npos);
        const auto log =
            platform::storage::readText(home.root() / "Caches" / "korvane.log").valueOr("");
        EXPECT_NE(log.find(warning), std::string::npos) << log;
    }
}

namespace {

// What may stand under a config file's name instead of a JSON object, made at `file`, with
// the part of the warning that says what is wrong.
struct HostileConfig {
    const char* what;
    void (*make)(const std::filesystem::path& file);
    const char* cause;
};

const HostileConfig kHostileConfigs[] = {
    {"nested 60,000 deep",
     [](const std::filesystem::path& file) {
         std::string text;
         for (int i = 0; i < 60000; ++i) text += R"({"a":)";
         text += "1" + std::string(60000, '}');
         ASSERT_TRUE(platform::storage::writeAtomically(file, text));
     },
     "nested deeper than"},
    {"a pipe",
     [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
     "it is not a regular file"},
    {"a link to /dev/zero",
     [](const std::filesystem::path& file) { std::filesystem::create_symlink("/dev/zero", file); },
     "it is not a regular file"},
};

}  // namespace

// The app's config files (its settings, its defaults, the services' state) nested too deep
// for a recursive parser, a pipe, or a link to an endless device: the start neither crashes
// nor stalls; the file is named with what is wrong with it, and the defaults apply.
TEST(DamagedSettings, ConfigFilesThatAreNoSaneObjectAreNamedAndTheStartGoesOn) {
    for (const char* name : {"settings.json", "defaults.json", "cloud-services.json"}) {
        for (const auto& hostile : kHostileConfigs) {
            SCOPED_TRACE(std::string(name) + " " + hostile.what);
            StartupHome home;
            const auto file = home.root() / "Config" / name;
            ASSERT_TRUE(platform::storage::createFolders(file.parent_path()));
            hostile.make(file);
            korvane::test::ProgramRun run({"--headless"});
            EXPECT_EQ(run.wait(), 0) << run.messages();
            const auto shown = run.messages().find("Ignoring " + file.string() + ": ");
            ASSERT_NE(shown, std::string::npos) << run.messages();
            EXPECT_NE(run.messages().find(hostile.cause, shown), std::string::npos)
                << run.messages();
        }
    }
    // The device's stored identifier is no JSON; a pipe or a device in its place is replaced
    // by a new identifier in a file of its own.
    for (const auto& hostile : {kHostileConfigs[1], kHostileConfigs[2]}) {
        SCOPED_TRACE(std::string("vendor-identifier ") + hostile.what);
        StartupHome home;
        const auto file = home.root() / "Config" / "vendor-identifier";
        ASSERT_TRUE(platform::storage::createFolders(file.parent_path()));
        hostile.make(file);
        korvane::test::ProgramRun run({"--headless"});
        EXPECT_EQ(run.wait(), 0) << run.messages();
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
        EXPECT_EQ(platform::storage::readText(file).valueOr("").size(), 36u);
    }
}

// Programs started together on a fresh home: exactly one of them reports the home's first
// launch. Each waits at a gate until all are there, so they start at the same moment; a few
// rounds, as the programs meet at different points.
namespace {

// The home folder of that user's entry in the password database; none without an entry.
std::optional<std::filesystem::path> passwordDatabaseHome(uid_t user) {
    std::vector<char> buffer(1 << 16);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir) {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

// A word for sh, quoted so that the shell takes it as it stands.
std::string shellWord(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A pattern for find's -path that matches this path and nothing else.
std::string exactPathPattern(const std::string& path) {
    std::string pattern;
    for (char c : path) {
        if (c == '\\' || c == '*' || c == '?' || c == '[') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Whether `inner` lies below `outer` (both absolute and lexically normal).
bool liesBelow(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    return inner.string().starts_with(outer.string() + "/");
}

// The paths of the lines of `messages` that start with `prefix`.
std::vector<std::filesystem::path> listed(const std::string& messages, const std::string& prefix) {
    std::vector<std::filesystem::path> paths;
    std::istringstream lines(messages);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix)) paths.emplace_back(line.substr(prefix.size()));
    }
    return paths;
}

}  // namespace

// Without HOME the program keeps its files in the user's home from the password database and
// makes nothing in /tmp, which every user shares; for a user without an entry it stops with a
// message and status 1. The children run in namespaces of their own: the user with an entry
// is the namespace's root, with a /tmp and a home folder of its own (empty file systems that
// go with it), the other a user id that has no entry. The build and source folders, which
// hold the program and what it reads, are bound back in at their own paths wherever they lie
// (below /tmp or the home too); nothing else may appear in that /tmp, and nothing in that
// home but the app's own folders.
TEST(NoHome, TheProgramKeepsItsFilesInTheUsersOwnHomeOrStops) {
    if (std::system("unshare -U -r -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    const auto rootHome = passwordDatabaseHome(0);
    uid_t stranger = 54321;
    while (passwordDatabaseHome(stranger)) ++stranger;
    ASSERT_TRUE(rootHome && rootHome->is_absolute());
    // Outer folders first, so that one inside another is bound over what the outer brought.
    std::vector<std::filesystem::path> boundBack = {
        std::filesystem::path(KORVANE_SOURCE_DIR).lexically_normal(),
        std::filesystem::path(KORVANE_BUILD_DIR).lexically_normal()};
    std::sort(boundBack.begin(), boundBack.end());
    boundBack.erase(std::unique(boundBack.begin(), boundBack.end()), boundBack.end());
    // Each folder is opened before the empty file systems hide it, and bound from its
    // descriptor after (`mount -c` keeps the descriptor's path as it is).
    std::string opened, bound, closed, pruned;
    for (size_t i = 0; i < boundBack.size(); ++i) {
        const std::string fd = std::to_string(3 + i);
        const std::string folder = shellWord(boundBack[i].string());
        opened += " " + fd + "<" + folder;
        bound += " && back " + fd + " " + folder;
        closed += " " + fd + "<&-";
        pruned += std::string(i ? " -o" : "") + " -path " +
                  shellWord(exactPathPattern(boundBack[i].string()));
    }
    const std::string listOutside = " -mindepth 1 \\(" + pruned + " \\) -prune -o -printf ";
    const std::vector<std::string> ownTmpAndHome = {
        "unshare",
        "-U",
        "-r",
        "-m",
        "sh",
        "-c",
        "h=$(getent passwd 0 | cut -d: -f6) && [ -n \"$h\" ] || exit 97; exec" + opened +
            " || exit 97; mount -t tmpfs tmpfs /tmp && mount -t tmpfs tmpfs \"$h\" || exit 97; "
            "back() { case \"$2\" in /tmp/* | \"$h\"/*) mkdir -p \"$2\" && "
            "mount -c --rbind \"/proc/self/fd/$1\" \"$2\";; esac; }; true" +
            bound + " || exit 97; exec" + closed + "; \"$@\"; s=$?; find /tmp" + listOutside +
            "'made in /tmp: %p\\n' >&2; find \"$h\"" + listOutside +
            "'made in the home: %p\\n' >&2; exit $s",
        "sh"};
    // What may lie in the private home: the app's folders, the folders above them, and the
    // folders above those bound back in.
    const std::vector<std::filesystem::path> appFolders = {*rootHome / ".config/korvane",
                                                           *rootHome / ".cache/korvane",
                                                           *rootHome / ".local/share/korvane"};
    auto aboveBoundBack = [&](const std::filesystem::path& made) {
        return std::any_of(boundBack.begin(), boundBack.end(),
                           [&](const auto& folder) { return liesBelow(folder, made); });
    };
    auto ofTheApp = [&](const std::filesystem::path& made) {
        return std::any_of(appFolders.begin(), appFolders.end(), [&](const auto& folder) {
            return made == folder || liesBelow(made, folder) || liesBelow(folder, made);
        });
    };
    const std::vector<std::string> withoutEntry = {"unshare",
                                                   "--map-user=" + std::to_string(stranger),
                                                   "--map-group=" + std::to_string(stranger)};
    const korvane::test::ProgramRun::Environment noHome = {{"HOME", std::nullopt},
                                                           {"KORVANE_HOME", std::nullopt},
                                                           {"XDG_DATA_HOME", std::nullopt},
                                                           {"XDG_CACHE_HOME", std::nullopt},
                                                           {"XDG_CONFIG_HOME", std::nullopt},
                                                           {"XDG_VIDEOS_DIR", std::nullopt},
                                                           {"MESA_SHADER_CACHE_DIR", std::nullopt},
                                                           {"MESA_GLSL_CACHE_DIR", std::nullopt}};
    const std::string noEntry = "HOME is not set and user " + std::to_string(stranger) +
                                " has no entry in the password database";
    const std::vector<std::filesystem::path> shared = {
        "/tmp/.config/korvane", "/tmp/.cache/korvane", "/tmp/.local/share/korvane"};
    std::vector<bool> sharedBefore;
    for (const auto& folder : shared) sharedBefore.push_back(std::filesystem::exists(folder));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const std::vector<std::string>* launcher;
        int status;
        std::string output;   // on standard output
        std::string message;  // on standard error
    };
    const Case cases[] = {
        {"the window app's start",
         {"--headless"},
         &ownTmpAndHome,
         0,
         "Config:    " + (*rootHome / ".config/korvane").string() + "\n",
         ""},
        {"a production",
         {"produce", "--dance", "nope"},
         &ownTmpAndHome,
         1,
         "",
         "Unknown dance \"nope\""},
        {"the window app's start without an entry",
         {"--headless"},
         &withoutEntry,
         1,
         "",
         "korvane: No folder of the user's own for the app's files: " + noEntry + "."},
        {"a production without an entry",
         {"produce", "--dance", "nope"},
         &withoutEntry,
         1,
         "",
         noEntry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvane::test::ProgramRun run(c.arguments, noHome, *c.launcher);
        EXPECT_EQ(run.wait(), c.status) << run.messages();
        EXPECT_NE(run.output().find(c.output), std::string::npos) << run.output();
        EXPECT_NE(run.messages().find(c.message), std::string::npos) << run.messages();
        for (const auto& made : listed(run.messages(), "made in /tmp: ")) {
            EXPECT_TRUE(aboveBoundBack(made)) << "made in /tmp: " << made;
        }
        for (const auto& made : listed(run.messages(), "made in the home: ")) {
            EXPECT_TRUE(aboveBoundBack(made) || ofTheApp(made)) << "made in the home: " << made;
        }
    }
    for (size_t i = 0; i < shared.size(); ++i) {
        if (!sharedBefore[i]) {
            EXPECT_FALSE(std::filesystem::exists(shared[i])) << shared[i];
        }
    }
}

TEST(FirstLaunch, ProgramsStartingTogetherOnAFreshHomeRecordOneFirstLaunch) {
    constexpr int kPrograms = 8;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StartupHome home;
        const auto gate = home.root() / "gate";
        ASSERT_TRUE(platform::storage::createFolders(gate));
        const std::string folder = "'" + gate.string() + "'";
        const std::vector<std::string> waitAtTheGate = {"sh", "-c",
                                                        ": > " + folder +
                                                            "/arrived.$$; while [ ! -e " + folder +
                                                            "/open ]; do :; done; exec \"$@\"",
                                                        "sh"};
        std::vector<std::unique_ptr<korvane::test::ProgramRun>> runs;
        for (int i = 0; i < kPrograms; ++i)
            runs.push_back(std::make_unique<korvane::test::ProgramRun>(
                std::vector<std::string>{"--headless"}, korvane::test::ProgramRun::Environment{},
                waitAtTheGate));
        auto arrived = [&gate] {
            int count = 0;
            for (const auto& entry : std::filesystem::directory_iterator(gate))
                count += entry.path().filename().string().starts_with("arrived.") ? 1 : 0;
            return count;
        };
        // Each shell that starts is a step: the wait gives up only when none comes for a while.
        ASSERT_TRUE(korvane::test::pumpMainWhileAdvancing([&] { return arrived() == kPrograms; },
                                                          [&] { return double(arrived()); }));
        ASSERT_TRUE(platform::storage::createFolders(gate / "open"));
        for (auto& run : runs) EXPECT_EQ(run->wait(), 0) << run->messages();
        const auto log = platform::storage::readText(platform::storage::AppFolders::current().data /
                                                     "analytics" / "attribution.jsonl");
        ASSERT_TRUE(log.ok());
        int launches = 0;
        int firstLaunches = 0;
        std::istringstream lines(*log);
        for (std::string line; std::getline(lines, line);) {
            auto record = nlohmann::json::parse(line, nullptr, false);
            if (record.value("type", "") != "launch") continue;
            ++launches;
            if (record.value("firstLaunch", false)) ++firstLaunches;
        }
        EXPECT_EQ(launches, kPrograms) << *log;
        EXPECT_EQ(firstLaunches, 1) << *log;
    }
}

// Where the answer is made: launches of one home that each read the state file before any of
// them wrote it (as processes starting together do) still find one first launch, and a home
// whose first launch was recorded before finds none.
TEST(FirstLaunch, OneLaunchOfAHomeIsItsFirstHoweverManyStartTogether) {
    StartupHome home;
    const auto config = platform::storage::AppFolders::current().config;
    const auto stateFile = config / "cloud-services.json";
    const auto marker = config / "first-launch";
    constexpr int kLaunches = 8;
    std::vector<std::unique_ptr<platform::storage::UserDefaults>> states;
    for (int i = 0; i < kLaunches; ++i)
        states.push_back(std::make_unique<platform::storage::UserDefaults>(stateFile));
    std::atomic<int> firsts{0};
    std::vector<std::thread> launches;
    for (auto& state : states)
        launches.emplace_back([&firsts, &state, &marker] {
            if (cloud::claimFirstLaunch(*state, marker)) ++firsts;
        });
    for (auto& launch : launches) launch.join();
    EXPECT_EQ(firsts.load(), 1);
    platform::storage::UserDefaults later(stateFile);
    EXPECT_FALSE(cloud::claimFirstLaunch(later, marker));

    // A home from before the marker: its state file's answer holds.
    StartupHome older;
    const auto olderConfig = platform::storage::AppFolders::current().config;
    platform::storage::UserDefaults recorded(olderConfig / "cloud-services.json");
    ASSERT_TRUE(recorded.set("attribution.firstLaunchDone", true).ok());
    EXPECT_FALSE(cloud::claimFirstLaunch(recorded, olderConfig / "first-launch"));
}

// A model download that a killed run left half-written is gone after the next start; one that
// a running process is writing stays.
TEST(StartupCleanup, TheStartRemovesDownloadsThatKilledRunsLeft) {
    StartupHome home;
    const auto folder =
        platform::storage::AppFolders::current().documents / "avatars_downloaded_folder";
    ASSERT_TRUE(platform::storage::createFolders(folder));
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const auto stale = folder / ("avatar-7.fbx.download-" + std::to_string(ended) + "-8812");
    const auto live = folder / ("avatar-8.fbx.download-" + std::to_string(::getpid()) + "-17");
    const auto model = folder / "avatar-9.fbx";
    for (const auto& file : {stale, live, model})
        ASSERT_TRUE(platform::storage::writeAtomically(file, std::string("part")));
    korvane::test::ProgramRun run({"--headless"});
    EXPECT_EQ(run.wait(), 0) << run.messages();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(model));
}
