#pragma once
// AppDelegate: runs the launch sequence (outside services in a fixed order, the analytics
// identity, the experiment cohort, the push handler, the audio session, the first log
// entry), forwards opened links, activities and pushes to the attribution service, and owns
// the object store's container and its save.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/config.h"
#include "platform/base/cancellable.h"
#include "platform/base/result.h"
#include "platform/cloud/analytics_services.h"
#include "platform/storage/object_store.h"
#include "platform/system/application.h"

namespace korvane {

class AppDelegate : public platform::system::ApplicationDelegate,
                    public platform::cloud::AttributionDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
  public:
    // Copies the keys from Config and takes the store-receipt address from the settings.
    AppDelegate();

    // The launch sequence; always true.
    bool didFinishLaunching() override;
    platform::system::SceneConfiguration configurationForConnecting(
        const std::string& sessionRole) override;
    void didDiscardSceneSessions() override {}
    void didBecomeActive() override;
    bool openURL(const std::string& url,
                 const std::map<std::string, std::string>& options) override;
    bool continueUserActivity(const platform::system::UserActivity& activity) override;
    void didReceiveRemoteNotification(
        const nlohmann::json& userInfo,
        std::function<void(platform::system::BackgroundFetchResult)> completion) override;

    void onConversionDataSuccess(const nlohmann::json& conversionInfo) override;
    void onConversionDataFail(const platform::Error&) override {}

    // The app's object store, loaded on first use.
    platform::storage::PersistentContainer& persistentContainer();
    // Saves the view context when it has changes. A failure is logged as "Unresolved error
    // ..." and the app goes on; the changes stay pending for the next save.
    platform::Status saveContext();
    // This device's identifier for the app's vendor, or none.
    static std::optional<std::string> vendorIdentifier();
    // Prints what the attribution service says of how the app was installed.
    static void handleConversionData(const nlohmann::json& conversionInfo);

    const Config::Keys& keys() const { return keys_; }

  private:
    void configureCloudServices();
    void configureAttribution();
    void configureProductAnalytics();
    void configureAnalyticsIdentity();
    void sendLaunch();

    Config::Keys keys_;
    platform::Cancellable activeObservation_;
};

// How an optional text reads in the launch entry: Optional("...") or nil.
std::string debugDescription(const std::optional<std::string>& text);

}  // namespace korvane
