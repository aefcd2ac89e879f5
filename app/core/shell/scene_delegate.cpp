/*
 * Routes scene lifecycle callbacks. Connection runs a root-screen factory held in a mutex-guarded
 * global. Activation goes to the SceneUniversal singleton, and going to the background saves the
 * app delegate's store. User activities and opened URLs go to the attribution service.
 * SceneUniversal counts outstanding asynchronous replies in pendingReplies_: it raises the count
 * before each request and lowers it in each reply handler. The count is back at zero only once the
 * notification settings, the remote-config activation and the fetch have all answered.
 */
#include "app/core/shell/scene_delegate.h"

#include <cstdio>
#include <mutex>

#include "app/core/logger.h"
#include "app/core/pe_analytics.h"
#include "app/core/shell/app_delegate.h"
#include "app/engagement/remote_notification.h"
#include "platform/cloud/analytics_services.h"
#include "platform/cloud/remote_config.h"
#include "platform/system/bundle.h"
#include "platform/system/user_notifications.h"

namespace korvane {

namespace {

constexpr const char* kLogContext = "AppDelegate";
constexpr const char* kRemoteConfigDefaults = "RemoteConfigDefaults.plist";

std::mutex gRootMutex;
SceneDelegate::RootScreenFactory gRootScreenFactory;

void printSceneLine(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace

void SceneDelegate::setRootScreenFactory(RootScreenFactory factory) {
    std::lock_guard lock(gRootMutex);
    gRootScreenFactory = std::move(factory);
}

void SceneDelegate::willConnect() {
    // The factory is copied under the lock and called after the lock is released, so a factory
    // that itself calls setRootScreenFactory does not deadlock on the non-recursive mutex.
    RootScreenFactory factory;
    {
        std::lock_guard lock(gRootMutex);
        factory = gRootScreenFactory;
    }
    if (factory) factory();
}

void SceneDelegate::didBecomeActive() {
    SceneUniversal::shared().didBecomeActive();
}

void SceneDelegate::willResignActive() {
    KLOG_CONTEXT(LogLevel::info, "sceneWillResignActive", std::string(kLogContext));
}

void SceneDelegate::willEnterForeground() {
    KLOG_CONTEXT(LogLevel::info, "sceneWillEnterForeground", std::string(kLogContext));
}

void SceneDelegate::didEnterBackground() {
    KLOG_CONTEXT(LogLevel::info, "sceneDidEnterBackground", std::string(kLogContext));
    PeAnalytics::log(PeAnalytics::Event::app_close);
    auto delegate =
        std::dynamic_pointer_cast<AppDelegate>(platform::system::Application::shared().delegate());
    if (delegate) (void)delegate->saveContext();  // a failure is logged there; the app goes on
}

void SceneDelegate::continueUserActivity(const platform::system::UserActivity& activity) {
    platform::cloud::Attribution::shared().continueUserActivity(activity.activityType,
                                                                activity.webpageURL);
}

void SceneDelegate::openURLContexts(const std::vector<std::string>& urls) {
    if (urls.empty()) return;
    platform::cloud::Attribution::shared().handleOpenUrl(urls.front(), {});
}

SceneUniversal& SceneUniversal::shared() {
    // Allocated once and never deleted, so the object that the reply handlers capture as this is
    // never destroyed, not even during static destruction.
    static auto* universal = new SceneUniversal();
    return *universal;
}

void SceneUniversal::didBecomeActive() {
    KLOG_CONTEXT(LogLevel::info, "sceneDidBecomeActive", std::string(kLogContext));
    // Held weakly so a pending settings reply does not keep the notification handler alive; if the
    // handler is gone, the reply only lowers the count.
    std::weak_ptr<RemoteNotification> handler = RemoteNotification::shared();
    ++pendingReplies_;
    platform::system::UserNotificationCenter::current().getNotificationSettings(
        [this, handler](platform::system::NotificationSettings settings) {
            if (auto alive = handler.lock()) alive->updateAuthorizationStatus(settings);
            --pendingReplies_;
        });
    platform::system::Application::shared().setApplicationIconBadgeNumber(0);
    setUpRemoteConfig();
}

void SceneUniversal::setUpRemoteConfig() {
    auto& remoteConfig = platform::cloud::RemoteConfig::shared();
    remoteConfig.setConfigSettings(platform::cloud::RemoteConfigSettings{});
    auto defaults = platform::system::Bundle::main().resourcePath() / kRemoteConfigDefaults;
    if (auto set = remoteConfig.setDefaults(defaults); !set) KLOG_ERROR(set.error().describe());
    // Both replies are counted before either request goes out, so an early activate reply cannot
    // bring the count to zero while the fetch is still outstanding.
    pendingReplies_ += 2;
    remoteConfig.activate([this](bool, std::optional<platform::Error> error) {
        if (error) printSceneLine("pelmora.remote.activateError " + error->describe());
        --pendingReplies_;
    });
    remoteConfig.fetch([this](platform::Status status) {
        if (!status) printSceneLine("pelmora.remote.fetchError " + status.error().describe());
        --pendingReplies_;
    });
}

}  // namespace korvane
