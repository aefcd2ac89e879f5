#pragma once
// Stand-ins for the three analytics services. Each writes what it is told to its own sink
// (by default "<name>.jsonl" in the "analytics" folder of the app's data folder), one
// record a line: {"time": <ms since 1970>, "type": ..., ...}. Keys and tokens they are
// given are kept in memory only, never written or recorded. Safe from any thread.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/call_recorder.h"
#include "platform/base/error.h"
#include "platform/cloud/analytics_sink.h"
#include "platform/storage/user_defaults.h"

namespace platform::cloud {

class AnalyticsService {
  public:
    explicit AnalyticsService(std::string fileName) : fileName_(std::move(fileName)) {}
    virtual ~AnalyticsService() = default;

    // Replaces the sink (tests give a MemorySink); none goes back to the file.
    void setSink(std::shared_ptr<AnalyticsSink> sink);
    CallRecorder& recorder() { return recorder_; }

  protected:
    void write(const std::string& type, nlohmann::json fields);
    void resetService();

    CallRecorder recorder_;

  private:
    const std::string fileName_;
    std::mutex sinkMutex_;
    std::shared_ptr<AnalyticsSink> sink_;
};

// Events, user properties and the user id.
class Analytics : public AnalyticsService {
  public:
    static Analytics& shared();

    void logEvent(const std::string& name, const AnalyticsParameters& parameters);
    // None clears the property.
    void setUserProperty(const std::optional<std::string>& value, const std::string& name);
    // None clears the user id.
    void setUserID(const std::optional<std::string>& userId);
    void reset();

  private:
    Analytics() : AnalyticsService("analytics") {}
};

class AttributionDelegate {
  public:
    virtual ~AttributionDelegate() = default;
    virtual void onConversionDataSuccess(const nlohmann::json& conversionInfo) = 0;
    virtual void onConversionDataFail(const Error& error) = 0;
};

// Install attribution: a launch report on every start, events, and the links, activities
// and pushes that opened the app. The first start of an installation reports an organic
// first launch to the delegate; later starts report a later launch.
class Attribution : public AnalyticsService {
  public:
    static Attribution& shared();

    void setDeveloperKey(const std::string& key);
    void setAppleAppID(const std::string& appId);
    void setDelegate(std::weak_ptr<AttributionDelegate> delegate);
    void waitForATTUserAuthorization(std::chrono::seconds timeout);
    void logEvent(const std::string& name, const AnalyticsParameters& values);
    // Sends the launch report; the conversion data reaches the delegate on the main loop.
    void start();
    void handleOpenUrl(const std::string& url, const std::map<std::string, std::string>& options);
    void continueUserActivity(const std::string& activityType, const std::string& webpageUrl);
    void handlePushNotification(const nlohmann::json& userInfo);

    bool hasDeveloperKey() const;
    std::string appleAppID() const;
    std::chrono::seconds attributionWaitTimeout() const;
    void reset();

  private:
    Attribution() : AnalyticsService("attribution") {}

    mutable std::mutex mutex_;
    std::string developerKey_;
    std::string appleAppId_;
    std::chrono::seconds waitTimeout_{0};
    std::weak_ptr<AttributionDelegate> delegate_;
};

// Whether the launch that asks is the first of its home: true for exactly one launch of a
// home, also when several processes start on a fresh home at once. The one that creates
// `marker` (the config folder's "first-launch") first is it; `state` keeps the answer of homes
// older than the marker, and is updated. Any thread.
bool claimFirstLaunch(storage::UserDefaults& state, const std::filesystem::path& marker);

// Product analytics: one main instance set up with a project token, an identity, events.
class ProductAnalytics : public AnalyticsService {
  public:
    static ProductAnalytics& shared();

    void initialize(const std::string& token, std::chrono::seconds flushInterval);
    // The installation's anonymous id until identify() names another.
    std::string distinctId() const;
    void identify(const std::string& distinctId, bool usePeople);
    void track(const std::string& event, const AnalyticsParameters& properties);

    // Whether the service's property type takes this value (custom objects it does not).
    static bool acceptsValue(const AnalyticsValue& value);

    bool isInitialized() const;
    // The project token it was set up with, for checks in tests; never logged.
    std::string token() const;
    std::chrono::seconds flushInterval() const;
    void reset();

  private:
    ProductAnalytics() : AnalyticsService("product-analytics") {}

    mutable std::mutex mutex_;
    std::string token_;
    std::chrono::seconds flushInterval_{0};
    std::optional<std::string> distinctId_;
};

}  // namespace platform::cloud
