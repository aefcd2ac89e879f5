/*
 * Three analytics services share one writer. Each call records its name in the service's
 * CallRecorder and writes a JSON record, holding a millisecond time and a type, to the sink; until
 * setSink replaces it, the sink is a JSON-lines file created on first use. Attribution and
 * ProductAnalytics keep their settings behind their own mutex, apart from the sink's lock.
 * claimFirstLaunch decides the first launch through an exclusive file create, and start() reports
 * it both to the file and, on the main loop, to a weakly held delegate. Each shared() instance is
 * allocated once and never deleted.
 */
#include "platform/cloud/analytics_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/cloud/cloud_state.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace platform::cloud {

namespace {

using nlohmann::json;

// Wall-clock milliseconds since the Unix epoch, used as each record's time.
int64_t nowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

constexpr const char* kFirstLaunchDoneKey = "attribution.firstLaunchDone";
constexpr const char* kAnonymousIdKey = "productAnalytics.anonymousId";

}  // namespace

bool claimFirstLaunch(storage::UserDefaults& state, const std::filesystem::path& marker) {
    // Once the flag is in `state`, later launches return false without touching the file system.
    bool first = !state.boolValue(kFirstLaunchDoneKey);
    if (first) {
        // The state file is each process's own copy: two processes starting together both
        // find no flag there. Creating the marker is one step of the file system that only
        // one of them can win.
        (void)storage::createFolders(marker.parent_path());
        // O_EXCL makes the create fail with EEXIST when another launch made the marker first. Any
        // other failure leaves `first` true.
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno == EEXIST) {
            first = false;
        }
        (void)state.set(kFirstLaunchDoneKey, true);
    }
    return first;
}

// MARK: AnalyticsService

void AnalyticsService::setSink(std::shared_ptr<AnalyticsSink> sink) {
    std::lock_guard lock(sinkMutex_);
    sink_ = std::move(sink);
}

// The sink is copied under the lock and written outside it, so a setSink during a write keeps the
// old sink alive until the write ends. With no sink set, a file sink is built here, for example
// analytics/attribution.jsonl under the data folder.
void AnalyticsService::write(const std::string& type, json fields) {
    std::shared_ptr<AnalyticsSink> sink;
    {
        std::lock_guard lock(sinkMutex_);
        if (!sink_) {
            sink_ = std::make_shared<JsonLinesSink>(storage::AppFolders::current().data /
                                                    "analytics" / (fileName_ + ".jsonl"));
        }
        sink = sink_;
    }
    json record = {{"time", nowMilliseconds()}, {"type", type}};
    // update() merges the fields into the record, so a field named time or type replaces that key.
    record.update(fields);
    sink->write(record);
}

// With the sink dropped, the next write builds a new file sink.
void AnalyticsService::resetService() {
    setSink(nullptr);
    recorder_.clear();
}

// MARK: Analytics

Analytics& Analytics::shared() {
    static auto* analytics = new Analytics();
    return *analytics;
}

void Analytics::logEvent(const std::string& name, const AnalyticsParameters& parameters) {
    recorder_.record("analytics.logEvent", name);
    write("event", {{"name", name}, {"parameters", toJson(parameters)}});
}

void Analytics::setUserProperty(const std::optional<std::string>& value, const std::string& name) {
    recorder_.record("analytics.setUserProperty", name);
    // A missing value is written as JSON null, which is how a cleared property appears in the
    // file.
    write("userProperty", {{"name", name}, {"value", value ? json(*value) : json(nullptr)}});
}

void Analytics::setUserID(const std::optional<std::string>& userId) {
    // Only "set" or "cleared" is recorded, never the id itself.
    recorder_.record("analytics.setUserID", userId ? "set" : "cleared");
    write("userId", {{"value", userId ? json(*userId) : json(nullptr)}});
}

void Analytics::reset() {
    resetService();
}

// MARK: Attribution

Attribution& Attribution::shared() {
    static auto* attribution = new Attribution();
    return *attribution;
}

void Attribution::setDeveloperKey(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        developerKey_ = key;
    }
    // The key stays in memory; the recorder receives only the call name.
    recorder_.record("attribution.setDeveloperKey");
}

void Attribution::setAppleAppID(const std::string& appId) {
    {
        std::lock_guard lock(mutex_);
        appleAppId_ = appId;
    }
    recorder_.record("attribution.setAppleAppID", appId);
}

void Attribution::setDelegate(std::weak_ptr<AttributionDelegate> delegate) {
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    recorder_.record("attribution.setDelegate");
}

// Only stores the timeout for attributionWaitTimeout(); nothing here waits.
void Attribution::waitForATTUserAuthorization(std::chrono::seconds timeout) {
    {
        std::lock_guard lock(mutex_);
        waitTimeout_ = timeout;
    }
    recorder_.record("attribution.waitForATTUserAuthorization", std::to_string(timeout.count()));
}

void Attribution::logEvent(const std::string& name, const AnalyticsParameters& values) {
    recorder_.record("attribution.logEvent", name);
    write("event", {{"name", name}, {"values", toJson(values)}});
}

void Attribution::start() {
    recorder_.record("attribution.start");
    // The first-launch claim runs before the lock is taken. The app id and delegate are copied
    // under the lock and used after it is released.
    const bool firstLaunch =
        claimFirstLaunch(cloudState(), storage::AppFolders::current().config / "first-launch");
    std::string appId;
    std::weak_ptr<AttributionDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        appId = appleAppId_;
        delegate = delegate_;
    }
    write("launch", {{"appId", appId}, {"firstLaunch", firstLaunch}});
    // The conversion data always reports an organic install, with is_first_launch 1 on the claimed
    // first launch and 0 otherwise.
    json conversion = {{"af_status", "Organic"}, {"is_first_launch", firstLaunch ? 1 : 0}};
    // The task holds the delegate weakly, so a delegate released before the main loop runs the
    // task receives nothing.
    dispatch::main().async([delegate, conversion] {
        if (auto alive = delegate.lock()) alive->onConversionDataSuccess(conversion);
    });
}

void Attribution::handleOpenUrl(const std::string& url,
                                const std::map<std::string, std::string>& options) {
    recorder_.record("attribution.handleOpenUrl", url);
    write("openUrl", {{"url", url}, {"options", options}});
}

void Attribution::continueUserActivity(const std::string& activityType,
                                       const std::string& webpageUrl) {
    recorder_.record("attribution.continueUserActivity", activityType);
    write("userActivity", {{"activityType", activityType}, {"webpageUrl", webpageUrl}});
}

void Attribution::handlePushNotification(const json& userInfo) {
    recorder_.record("attribution.handlePushNotification");
    write("push", {{"userInfo", userInfo}});
}

bool Attribution::hasDeveloperKey() const {
    std::lock_guard lock(mutex_);
    return !developerKey_.empty();
}

std::string Attribution::appleAppID() const {
    std::lock_guard lock(mutex_);
    return appleAppId_;
}

std::chrono::seconds Attribution::attributionWaitTimeout() const {
    std::lock_guard lock(mutex_);
    return waitTimeout_;
}

void Attribution::reset() {
    {
        std::lock_guard lock(mutex_);
        developerKey_.clear();
        appleAppId_.clear();
        waitTimeout_ = std::chrono::seconds(0);
        delegate_.reset();
    }
    // resetService takes only the sink lock, after this lock is released, so the two locks are
    // never held together.
    resetService();
}

// MARK: ProductAnalytics

ProductAnalytics& ProductAnalytics::shared() {
    static auto* analytics = new ProductAnalytics();
    return *analytics;
}

void ProductAnalytics::initialize(const std::string& token, std::chrono::seconds flushInterval) {
    {
        std::lock_guard lock(mutex_);
        token_ = token;
        flushInterval_ = flushInterval;
    }
    // The token stays in memory; the record and the recorder get only the flush interval.
    recorder_.record("productAnalytics.initialize", std::to_string(flushInterval.count()));
    write("initialize", {{"flushInterval", flushInterval.count()}});
}

// An id given to identify() wins. Otherwise the anonymous id is read from the state, or a new one
// prefixed "$device:" is made from randomIdentifier(32) and stored.
std::string ProductAnalytics::distinctId() const {
    {
        std::lock_guard lock(mutex_);
        if (distinctId_) return *distinctId_;
    }
    auto& state = cloudState();
    if (auto stored = state.text(kAnonymousIdKey)) return *stored;
    std::string anonymous = "$device:" + randomIdentifier(32);
    (void)state.set(kAnonymousIdKey, anonymous);
    return anonymous;
}

void ProductAnalytics::identify(const std::string& distinctId, bool usePeople) {
    {
        std::lock_guard lock(mutex_);
        distinctId_ = distinctId;
    }
    recorder_.record("productAnalytics.identify", distinctId);
    write("identify", {{"distinctId", distinctId}, {"usePeople", usePeople}});
}

void ProductAnalytics::track(const std::string& event, const AnalyticsParameters& properties) {
    recorder_.record("productAnalytics.track", event);
    // distinctId() is resolved per event, so events before identify carry the anonymous id and
    // events after it carry the named one.
    write("event",
          {{"name", event}, {"distinctId", distinctId()}, {"properties", toJson(properties)}});
}

bool ProductAnalytics::acceptsValue(const AnalyticsValue& value) {
    // Every alternative except AnalyticsObject is accepted.
    return !std::holds_alternative<AnalyticsObject>(value);
}

bool ProductAnalytics::isInitialized() const {
    std::lock_guard lock(mutex_);
    // Initialized means a non-empty token, so initialize with an empty token leaves it
    // uninitialized.
    return !token_.empty();
}

std::string ProductAnalytics::token() const {
    std::lock_guard lock(mutex_);
    return token_;
}

std::chrono::seconds ProductAnalytics::flushInterval() const {
    std::lock_guard lock(mutex_);
    return flushInterval_;
}

void ProductAnalytics::reset() {
    {
        std::lock_guard lock(mutex_);
        token_.clear();
        flushInterval_ = std::chrono::seconds(0);
        distinctId_.reset();
    }
    resetService();
}

}  // namespace platform::cloud
