// ctest-label: startup
#include <gtest/gtest.h>

#include "app/core/analytics_view_controller.h"
#include "app/core/bundle_info.h"
#include "app/core/device_model.h"
#include "app/core/pe_analytics.h"
#include "app/qubo/qubo_analytics.h"
#include "korvane_build_info.h"
#include "platform/system/bundle.h"
#include "tests/support/startup_home.h"

using namespace korvane;
using Key = PeAnalytics::PropertyKey;
using platform::cloud::AnalyticsObject;

namespace {

// Fixture for the analytics tests. `home` provides the three recording services, and the receipt
// URL on the shared main bundle is cleared around each test so a URL set elsewhere does not carry
// over.
class AnalyticsTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::system::Bundle::main().setAppStoreReceiptURL(std::nullopt); }
    void TearDown() override {
        platform::system::Bundle::main().setAppStoreReceiptURL(std::nullopt);
    }

    // The parameters each service received for the last event.
    nlohmann::json lastAnalytics() const {
        // Each service stores an event's properties under its own field: "parameters" for
        // analytics, "values" for attribution, "properties" for product analytics. back() needs at
        // least one recorded event, so every test that calls these helpers logs one first.
        return home.analytics->records("event").back()["parameters"];
    }
    nlohmann::json lastAttribution() const {
        return home.attribution->records("event").back()["values"];
    }
    nlohmann::json lastProduct() const {
        return home.productAnalytics->records("event").back()["properties"];
    }

    // One StartupHome per test. PartnerEventsReachTheFacade counts exactly one recorded event, so
    // the tests rely on each instance starting with no events.
    korvane::test::StartupHome home;
};

// Overrides nothing, so screenName() gives the default, which the tests expect to equal the class
// name "DanceScreen".
class DanceScreen : public AnalyticsViewController {};

// Overrides screenName() to show that an override replaces the default name in logged events.
class NamedScreen : public AnalyticsViewController {
  public:
    std::string screenName() const override { return "catalogue"; }
};

}  // namespace

// Even with no properties, all three services receive "active_experiments" as an empty array, and
// the event's name is its raw value.
TEST_F(AnalyticsTest, AnEventWithoutPropertiesCarriesOnlyTheExperiments) {
    PeAnalytics::log(PeAnalytics::Event::app_start);
    const nlohmann::json expected = {{"active_experiments", nlohmann::json::array()}};
    EXPECT_EQ(lastAnalytics(), expected);
    EXPECT_EQ(lastAttribution(), expected);
    EXPECT_EQ(lastProduct(), expected);
    EXPECT_EQ(home.analytics->records("event").back()["name"], "app_start");
    EXPECT_EQ(home.productAnalytics->records("event").back()["name"], "app_start");
}

// The facade writes "active_experiments" itself, so the caller's forged value is replaced by the
// list from the source set through setActiveExperiments.
TEST_F(AnalyticsTest, TheFacadeSetsTheActiveExperimentsItself) {
    // The vector sits in a shared_ptr so the lambda and the test share it. Clearing it later shows
    // that the source is read again at each event and not captured once.
    auto active = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"test"});
    PeAnalytics::setActiveExperiments([active] { return *active; });
    PeAnalytics::log(
        PeAnalytics::Event::tap_share,
        {{Key::active_experiments, std::string("forged")}, {Key::shareType, std::string("video")}});
    const nlohmann::json expected = {{"active_experiments", {"test"}}, {"shareType", "video"}};
    EXPECT_EQ(lastAnalytics(), expected);
    EXPECT_EQ(lastProduct(), expected);

    active->clear();  // the next event shows the change
    PeAnalytics::log(PeAnalytics::Event::tap_share);
    EXPECT_EQ(lastAnalytics()["active_experiments"], nlohmann::json::array());

    PeAnalytics::setActiveExperiments({});  // no source: an empty list
    PeAnalytics::log(PeAnalytics::Event::tap_share);
    EXPECT_EQ(lastAnalytics()["active_experiments"], nlohmann::json::array());
}

// An AnalyticsObject value reaches analytics and attribution, but product analytics drops that
// key. The int and bool values reach all three.
TEST_F(AnalyticsTest, ValuesTheProductServiceCannotTakeGoOnlyToTheOthers) {
    PeAnalytics::log(PeAnalytics::Event::select_item,
                     {{Key::dance_name, AnalyticsObject{"<DanceModel salsa>"}},
                      {Key::position, int64_t{3}},
                      {Key::image_selected, true}});
    EXPECT_EQ(lastAnalytics()["dance_name"], "<DanceModel salsa>");
    EXPECT_EQ(lastAttribution()["dance_name"], "<DanceModel salsa>");
    EXPECT_FALSE(lastProduct().contains("dance_name"));
    EXPECT_EQ(lastProduct()["position"], 3);
    EXPECT_EQ(lastProduct()["image_selected"], true);
}

// Stored params rank lowest, then the screen name, then the event's own properties. Trace: stored
// "stale" loses to "DanceScreen"; explicit "share" beats both; explicit "d2" beats stored "d1".
TEST_F(AnalyticsTest, ScreenEventsMergeInRisingPriority) {
    DanceScreen screen;
    EXPECT_EQ(screen.screenName(), "DanceScreen");
    screen.setAnalyticsParams(
        {{Key::screen_name, std::string("stale")}, {Key::dance_uuid, std::string("d1")}});
    screen.logEvent(PeAnalytics::Event::preview_screen_viewed);
    EXPECT_EQ(lastAnalytics()["screen_name"], "DanceScreen");
    EXPECT_EQ(lastAnalytics()["dance_uuid"], "d1");

    screen.logEvent(PeAnalytics::Event::tap_save, {{Key::screen_name, std::string("share")},
                                                   {Key::dance_uuid, std::string("d2")}});
    EXPECT_EQ(lastAnalytics()["screen_name"], "share");
    EXPECT_EQ(lastAnalytics()["dance_uuid"], "d2");

    NamedScreen named;
    named.logEvent(PeAnalytics::Event::items_viewed);
    EXPECT_EQ(lastAnalytics()["screen_name"], "catalogue");
}

// The partner event name maps to a facade event. The unknown property "unknown" is dropped. An
// unknown event name logs nothing, so the count stays at 1.
TEST_F(AnalyticsTest, PartnerEventsReachTheFacade) {
    logQuboEvent("avatar_created",
                 {{"time_past", 12.5}, {"avatar_id", "a1"}, {"scan_id", "s1"}, {"unknown", 1}});
    const nlohmann::json expected = {{"active_experiments", nlohmann::json::array()},
                                     {"time_past", 12.5},
                                     {"avatar_id", "a1"},
                                     {"scan_id", "s1"}};
    EXPECT_EQ(home.analytics->records("event").back()["name"], "avatar_created");
    EXPECT_EQ(lastAnalytics(), expected);
    EXPECT_EQ(lastProduct(), expected);
    logQuboEvent("not_an_event", {});
    EXPECT_EQ(home.analytics->records("event").size(), 1u);
}

// Raw values are the exact case names, and parsing is case-sensitive. "shareType" and "share_type"
// are two separate keys.
TEST(AnalyticsNamesTest, RawValuesAreTheCaseNames) {
    EXPECT_EQ(rawValue(PeAnalytics::Event::did_scroll_to_dance), "did_scroll_to_dance");
    EXPECT_EQ(rawValue(PeAnalytics::Event::avatar_creation_failure), "avatar_creation_failure");
    EXPECT_EQ(rawValue(Key::shareType), "shareType");
    EXPECT_EQ(rawValue(Key::share_type), "share_type");
    EXPECT_EQ(analyticsEventFromRawValue("ask_notification"), PeAnalytics::Event::ask_notification);
    EXPECT_FALSE(analyticsEventFromRawValue("App_start").has_value());
    EXPECT_EQ(analyticsPropertyKeyFromRawValue("scan_id"), Key::scan_id);
    EXPECT_FALSE(analyticsPropertyKeyFromRawValue("scanId").has_value());
}

// Each row is checked in three directions: identifier to model, model to name, and name back to
// model. Both "x86_64" and "arm64" map to simulator. An unknown identifier gives unrecognized.
TEST(DeviceModelTest, MachineIdentifiersFollowTheTable) {
    struct Case {
        const char* identifier;
        DeviceModel model;
        const char* name;
    };
    const Case cases[] = {
        {"iPhone12,8", DeviceModel::iPhoneSE2, "iPhone SE 2nd gen"},
        {"iPhone7,1", DeviceModel::iPhone6Plus, "iPhone 6 Plus"},
        {"iPhone7,2", DeviceModel::iPhone6, "iPhone 6"},
        {"iPad3,5", DeviceModel::iPad4, "iPad 4"},
        {"iPad4,2", DeviceModel::iPadAir, "iPad Air "},
        {"iPad8,10", DeviceModel::iPadPro2_11, "iPad Pro 11\" 2nd gen"},
        {"AppleTV5,3", DeviceModel::AppleTV4, "Apple TV 4gen"},
        {"x86_64", DeviceModel::simulator, "simulator/sandbox"},
        {"arm64", DeviceModel::simulator, "simulator/sandbox"},
        {"iPhone99,9", DeviceModel::unrecognized, "?unrecognized?"},
    };
    for (const auto& c : cases) {
        // Streaming the identifier names the failing row in the failure message.
        EXPECT_EQ(deviceModelForIdentifier(c.identifier), c.model) << c.identifier;
        EXPECT_EQ(rawValue(c.model), c.name) << c.identifier;
        EXPECT_EQ(deviceModelFromRawValue(c.name), c.model) << c.identifier;
    }
    EXPECT_FALSE(deviceModelFromRawValue("iPad Air").has_value());  // the name ends with a space
}

// Runs only where the host identifier maps to simulator. With no SIMULATOR_MODEL_IDENTIFIER the
// model is simulator. A known identifier in the variable gives that model. An unknown one falls
// back to simulator, not unrecognized.
TEST(DeviceModelTest, ASimulatorNamesTheModelItSimulates) {
    if (deviceModelForIdentifier(DeviceModelInfo::machineIdentifier()) != DeviceModel::simulator) {
        GTEST_SKIP() << "not a machine that reports a simulator identifier";
    }
    ::unsetenv("SIMULATOR_MODEL_IDENTIFIER");
    EXPECT_EQ(DeviceModelInfo::current(), DeviceModel::simulator);
    ::setenv("SIMULATOR_MODEL_IDENTIFIER", "iPhone13,2", 1);
    EXPECT_EQ(DeviceModelInfo::current(), DeviceModel::iPhone12);
    ::setenv("SIMULATOR_MODEL_IDENTIFIER", "Nothing1,1", 1);
    EXPECT_EQ(DeviceModelInfo::current(), DeviceModel::simulator);
    ::unsetenv("SIMULATOR_MODEL_IDENTIFIER");
}

// This is a plain TEST, so the fixture's receipt reset does not apply, and the URL is saved and
// restored by hand. A "sandboxReceipt" file counts as sandbox; a "receipt" file or no URL does
// not.
TEST(BundleInfoTest, VersionAndReceipt) {
    EXPECT_EQ(BundleInfo::shortVersion(), KORVANE_VERSION);
    EXPECT_EQ(BundleInfo::versionDescription(),
              "version_" KORVANE_VERSION "_build_" + BundleInfo::buildVersion());
    auto& bundle = platform::system::Bundle::main();
    auto saved = bundle.appStoreReceiptURL();
    bundle.setAppStoreReceiptURL("/var/app/StoreKit/sandboxReceipt");
    EXPECT_TRUE(BundleInfo::isSandboxReceipt());
    bundle.setAppStoreReceiptURL("/var/app/StoreKit/receipt");
    EXPECT_FALSE(BundleInfo::isSandboxReceipt());
    bundle.setAppStoreReceiptURL(std::nullopt);
    EXPECT_FALSE(BundleInfo::isSandboxReceipt());
    bundle.setAppStoreReceiptURL(saved);
}
