/*
 * Runs the app's launch sequence and handles the application's and the attribution service's
 * callbacks. The constructor copies the keys and sets the store-receipt address.
 * didFinishLaunching clears unfinished downloads, then configures cloud services, attribution,
 * product analytics and the analytics identity in that order, and then sets up experiments, the
 * push delegates and the audio session. Later callbacks forward links, activities and pushes to
 * the attribution service, and saveContext writes the object store's view context.
 */
#include "app/core/shell/app_delegate.h"

#include <cstdio>

#include "app/core/bundle_info.h"
#include "app/core/core_data_container.h"
#include "app/core/device_model.h"
#include "app/core/logger.h"
#include "app/core/pe_analytics.h"
#include "app/core/settings.h"
#include "app/core/shell/scene_delegate.h"
#include "app/engagement/experiments.h"
#include "app/engagement/remote_notification.h"
#include "app/qubo/user_scan.h"
#include "platform/base/bind_weak.h"
#include "platform/base/fatal.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/crash_reporting.h"
#include "platform/cloud/messaging.h"
#include "platform/dispatch/notification_center.h"
#include "platform/storage/stale_files.h"
#include "platform/system/audio_session.h"
#include "platform/system/bundle.h"
#include "platform/system/device.h"
#include "platform/system/user_notifications.h"

namespace korvane {

namespace {

using namespace platform;

// Time given to the attribution service to wait for the tracking-authorisation answer before it
// goes on.
constexpr std::chrono::seconds kAttributionWaitForTracking{120};
// Flush interval passed to product analytics when it is initialised.
constexpr std::chrono::seconds kProductAnalyticsFlushInterval{60};
constexpr const char* kCloudConfigurationFile = "CloudServices-Info.plist";

// Flushes at once so the line does not sit in stdout's buffer.
void printDelegateLine(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// Models whose download a killed run left half-written.
void removeUnfinishedDownloads() {
    const auto folder = downloadedAvatarsFolder();
    // The result is either a count of removed files or an error; a count of zero logs nothing.
    auto removed = storage::removeStaleStagedFiles(folder);
    if (!removed) {
        KLOG_ERROR("Cannot clear unfinished downloads in " + folder.string() + ": " +
                   removed.error().describe());
    } else if (*removed > 0) {
        KLOG_INFO("Removed " + std::to_string(*removed) +
                  " unfinished download(s) of earlier runs");
    }
}

}  // namespace

std::string debugDescription(const std::optional<std::string>& text) {
    // For example, "abc" gives Optional("abc"), an empty string gives Optional(""), and no value
    // gives nil.
    return text ? "Optional(\"" + *text + "\")" : "nil";
}

AppDelegate::AppDelegate() : keys_(Config::shared().keys) {
    // Passed as a lambda, so each call reads the experiments active at that moment rather than at
    // construction.
    PeAnalytics::setActiveExperiments(
        [] { return AB::ExperimentManager::shared().activeExperiments(); });
    auto receipt = Settings::shared().text("/bundle/appStoreReceipt");
    // An empty receipt setting counts as unset, so a missing value and an empty value both clear
    // the receipt address.
    system::Bundle::main().setAppStoreReceiptURL(receipt && !receipt->empty() ? receipt
                                                                              : std::nullopt);
}

bool AppDelegate::didFinishLaunching() {
    removeUnfinishedDownloads();
    // A cloud configuration failure stops the process here, before attribution or analytics are
    // set up.
    configureCloudServices();
    configureAttribution();
    configureProductAnalytics();
    configureAnalyticsIdentity();
    AB::ExperimentManager::shared().setuper.setupExperiments();
    cloud::Analytics::shared().setUserProperty(std::string(rawValue(DeviceModelInfo::current())),
                                               "ios_device");
    system::Application::shared().setIdleTimerDisabled(true);
    appLaunchTime = absoluteTimeNow();
    cloud::Messaging::shared().setDelegate(RemoteNotification::shared());
    system::UserNotificationCenter::current().setDelegate(RemoteNotification::shared());
    // The playback category and its OR-ed options are set together. A failure only prints its
    // message, and the launch goes on.
    if (auto set = system::AudioSession::shared().setCategory(
            system::AudioCategory::playback,
            system::mixWithOthers | system::allowBluetooth | system::defaultToSpeaker);
        !set) {
        printDelegateLine(set.error().message);
    }
    KLOG_INFO("UIDevice: " + debugDescription(vendorIdentifier()));
    return true;
}

void AppDelegate::configureCloudServices() {
    auto& app = cloud::CloudApp::shared();
    app.setLogLevel(cloud::CloudApp::kLogLevelError);
    auto options = cloud::CloudOptions::fromPropertyList(system::Bundle::main().resourcePath() /
                                                         kCloudConfigurationFile);
    if (!options) {
        // A missing or unreadable property list stops the process, naming the file and the error.
        platform::fatal(std::string("Missing app resource: ") + kCloudConfigurationFile + " (" +
                        options.error().describe() + ")");
    }
    // An unset remote config source becomes the empty string.
    options->remoteConfigSource = Settings::shared().textOr("/cloud/remoteConfigSource", "");
    app.configure(*options);
    // Crash reporting starts only after the cloud app has been configured.
    cloud::CrashReporting::shared().start();
}

void AppDelegate::configureAttribution() {
    auto& attribution = cloud::Attribution::shared();
    attribution.setDeveloperKey(keys_.afDev);
    attribution.setAppleAppID(keys_.appleId);
    // weak_from_this is empty unless the delegate is owned by a shared_ptr, as HeadlessApp::start
    // arranges; the service gets no strong reference to the delegate.
    attribution.setDelegate(weak_from_this());
    attribution.waitForATTUserAuthorization(kAttributionWaitForTracking);
    attribution.logEvent("af_app_start", {});
    // Each became-active notification calls sendLaunch, which starts the attribution service; the
    // observation is kept in activeObservation_.
    activeObservation_ = dispatch::NotificationCenter::defaultCenter().addObserver(
        system::Application::didBecomeActiveNotification,
        platform::bindWeak(this, &AppDelegate::sendLaunch));
}

void AppDelegate::configureProductAnalytics() {
    // A sandbox receipt selects the debug token; otherwise the release token is used.
    const std::string& token =
        BundleInfo::isSandboxReceipt() ? keys_.mixPanelDebug : keys_.mixPanelRelease;
    cloud::ProductAnalytics::shared().initialize(token, kProductAnalyticsFlushInterval);
}

void AppDelegate::configureAnalyticsIdentity() {
    auto vendor = vendorIdentifier();
    auto& product = cloud::ProductAnalytics::shared();
    // Without a vendor identifier, product analytics is identified by its own distinct id, the
    // deviceId property is set to "", and setUserID receives the empty optional.
    product.identify(vendor.value_or(product.distinctId()), true);
    PeAnalytics::log(PeAnalytics::Event::app_start);
    cloud::Analytics::shared().setUserProperty(vendor.value_or(""), "deviceId");
    cloud::Analytics::shared().setUserID(vendor);
}

void AppDelegate::sendLaunch() {
    cloud::Attribution::shared().start();
}

system::SceneConfiguration AppDelegate::configurationForConnecting(const std::string& sessionRole) {
    // Every session role gets the configuration named "Default Configuration".
    return {"Default Configuration", sessionRole};
}

void AppDelegate::didBecomeActive() {
    SceneUniversal::shared().didBecomeActive();
}

bool AppDelegate::openURL(const std::string& url,
                          const std::map<std::string, std::string>& options) {
    cloud::Attribution::shared().handleOpenUrl(url, options);
    // The URL is always reported as handled, whatever the attribution service does with it.
    return true;
}

bool AppDelegate::continueUserActivity(const system::UserActivity& activity) {
    cloud::Attribution::shared().continueUserActivity(activity.activityType, activity.webpageURL);
    return true;
}

void AppDelegate::didReceiveRemoteNotification(
    const nlohmann::json& userInfo, std::function<void(system::BackgroundFetchResult)> completion) {
    cloud::Attribution::shared().handlePushNotification(userInfo);
    // After the push is forwarded, the system is told noData; the completion may be empty.
    if (completion) completion(system::BackgroundFetchResult::noData);
}

void AppDelegate::onConversionDataSuccess(const nlohmann::json& conversionInfo) {
    handleConversionData(conversionInfo);
}

void AppDelegate::handleConversionData(const nlohmann::json& info) {
    // A payload that is not an object prints nothing.
    if (!info.is_object()) return;
    auto status = info.find("af_status");
    if (status != info.end() && status->is_string()) {
        // Any status string other than "Non-organic" counts as organic. A missing or non-string
        // status prints neither line, and a non-organic install without a source or campaign
        // prints nothing.
        if (status->get<std::string>() == "Non-organic") {
            auto source = info.find("media_source");
            auto campaign = info.find("campaign");
            if (source != info.end() && campaign != info.end()) {
                auto text = [](const nlohmann::json& value) {
                    // A value that is not a string prints as its JSON text; for example, 42 prints
                    // as 42 and null prints as null.
                    return value.is_string() ? value.get<std::string>() : value.dump();
                };
                printDelegateLine("This is a Non-Organic install. Media source: " + text(*source) +
                                  "  Campaign: " + text(*campaign));
            }
        } else {
            printDelegateLine("This is an organic install.");
        }
    }
    auto firstLaunch = info.find("is_first_launch");
    if (firstLaunch != info.end() && firstLaunch->is_number_integer()) {
        // Only the integer 1 reads as a first launch, so 0 or 2 print "Not First Launch". A
        // boolean true prints nothing, because it is not an integer.
        printDelegateLine(firstLaunch->get<int64_t>() == 1 ? "First Launch" : "Not First Launch");
    }
}

storage::PersistentContainer& AppDelegate::persistentContainer() {
    return korvane::persistentContainer();
}

Status AppDelegate::saveContext() {
    auto context = persistentContainer().viewContext();
    // With nothing to save, success is returned without touching the store.
    if (!context->hasChanges()) return {};
    auto saved = context->save();
    // The failed result is still returned to the caller after it is logged.
    if (!saved) KLOG_ERROR(unresolvedErrorText(saved.error()));
    return saved;
}

std::optional<std::string> AppDelegate::vendorIdentifier() {
    return system::Device::current().identifierForVendor();
}

}  // namespace korvane
