/*
 * Runs the app's notification permission and push-message handling. requestPermission() asks the
 * notification centre; each answer goes through handleAuthorizationResult(), which subscribes to
 * the push topic, logs analytics, hands the answer to the caller on the main loop and then rereads
 * the settings. updateAuthorizationStatus() prints the status and publishes it on the main loop.
 * The delegate callbacks print the payload and always call their completions, and a new token is
 * posted as an in-app notification. RemoteNotificationAsker asks at most once per instance, gated
 * on the stored count of recorded videos.
 */
#include "app/engagement/remote_notification.h"

#include <cstdio>

#include "app/core/pe_analytics.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/application.h"

namespace korvane {

namespace {

void printNotificationLine(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// Runs the work right away when already on the main loop; otherwise it is queued there and runs
// later.
void onMain(std::function<void()> work) {
    if (platform::dispatch::main().isCurrent()) {
        work();
    } else {
        platform::dispatch::main().async(std::move(work));
    }
}

// The console line for a status; each enumerator returns its own text.
const char* statusText(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::notDetermined:
            return "Notification permission haven't been asked yet";
        case AuthorizationStatus::denied:
            return "User denied notification permission";
        case AuthorizationStatus::authorized:
            return "User granted permission for notification";
        case AuthorizationStatus::provisional:
            return "The application is authorized to post non-interruptive user notifications.";
        case AuthorizationStatus::ephemeral:
            return "The application is temporarily authorized to post notifications. Only "
                   "available to app clips.";
    }
    // Reached only for a value outside the listed enumerators.
    return "Unknow Status";
}

}  // namespace

// The pointer is never deleted, so the instance lives until the process ends and is never
// destroyed during static teardown.
std::shared_ptr<RemoteNotification> RemoteNotification::shared() {
    static auto* instance =
        new std::shared_ptr<RemoteNotification>(std::make_shared<RemoteNotification>());
    return *instance;
}

// An empty optional matches neither case, so "no status yet" does not allow scheduling.
bool RemoteNotification::allowsScheduling(const std::optional<AuthorizationStatus>& status) {
    return status == AuthorizationStatus::authorized || status == AuthorizationStatus::provisional;
}

// The completion is handed on to handleAuthorizationResult() through a weak binding, while remote
// registration is started on the main loop at once, without waiting for the answer.
void RemoteNotification::requestPermission(std::function<void(bool)> completion) {
    using namespace platform::system;
    UserNotificationCenter::current().requestAuthorization(
        alert | badge | sound,
        [handle = platform::bindWeak(this, &RemoteNotification::handleAuthorizationResult),
         completion](bool granted, std::optional<platform::Error>) {
            handle(granted, completion);
        });
    onMain([] { Application::shared().registerForRemoteNotifications(); });
}

void RemoteNotification::handleAuthorizationResult(bool granted,
                                                   std::function<void(bool)> completion) {
    // Subscribes whether the answer was granted or not.
    platform::cloud::Messaging::shared().subscribe(pushTopic, [](std::optional<platform::Error>) {
        printNotificationLine("Subscribed to weather topic");
    });
    PeAnalytics::log(PeAnalytics::Event::ask_notification,
                     {{PeAnalytics::PropertyKey::status, granted}});
    // Posted to the main loop even when already there, so the caller always receives the answer
    // asynchronously.
    if (completion)
        platform::dispatch::main().async([completion, granted] { completion(granted); });
    // Rereading the settings after every answer is how the published status catches up with the
    // person's choice.
    refreshAuthorizationStatus();
}

void RemoteNotification::refreshAuthorizationStatus() {
    platform::system::UserNotificationCenter::current().getNotificationSettings(
        platform::bindWeak(this, &RemoteNotification::updateAuthorizationStatus));
}

void RemoteNotification::updateAuthorizationStatus(
    const platform::system::NotificationSettings& settings) {
    // The settings callback may arrive off the main loop, so only the printing happens here.
    printNotificationLine(statusText(settings.authorizationStatus));
    // Observers are screens and the avatar creation: they hear the status on the main loop.
    onMain(platform::bindWeak(this, &RemoteNotification::setAuthorizationStatus,
                              settings.authorizationStatus));
}

void RemoteNotification::setAuthorizationStatus(platform::system::AuthorizationStatus status) {
    authorizationStatus.set(status);
}

// The message ID is printed first when the payload is an object that has one, with a non-string ID
// shown as JSON; the whole payload is printed after it.
void RemoteNotification::printUserInfo(const nlohmann::json& userInfo) const {
    if (userInfo.is_object() && userInfo.contains(gcmMessageIDKey)) {
        const auto& id = userInfo[gcmMessageIDKey];
        printNotificationLine("Message ID: " +
                              (id.is_string() ? id.get<std::string>() : id.dump()));
    }
    printNotificationLine(userInfo.dump());
}

void RemoteNotification::willPresent(const platform::system::DeliveredNotification& notification,
                                     std::function<void(unsigned)> completion) {
    printUserInfo(notification.request.content.userInfo);
    if (completion) completion(0);  // nothing is shown, played or badged in front
}

void RemoteNotification::didReceive(const platform::system::DeliveredNotification& notification,
                                    std::function<void()> completion) {
    printUserInfo(notification.request.content.userInfo);
    // Called after printing, so the centre learns that handling is done.
    if (completion) completion();
}

void RemoteNotification::messagingDidReceiveRegistrationToken(
    const std::optional<std::string>& token) {
    // Only a short prefix reaches the console (and so the logs the developer menu sends);
    // the whole token stays with the messaging service and the notification below.
    printNotificationLine("Messaging registration token: " + redactedToken(token));
    // A missing token is posted as an empty string under "token".
    platform::dispatch::Notification notice;
    notice.name = tokenNotificationName;
    notice.userInfo["token"] = token.value_or("");
    platform::dispatch::NotificationCenter::defaultCenter().post(std::move(notice));
}

// With six characters shown, "abcdefgh" becomes "abcdef…"; a token of six or fewer characters
// becomes "…" alone, so no short token is printed whole.
std::string RemoteNotification::redactedToken(const std::optional<std::string>& token) {
    constexpr size_t kShown = 6;
    if (!token || token->empty()) return "(none)";
    if (token->size() <= kShown) return "…";
    return token->substr(0, kShown) + "…";
}

void RemoteNotificationAsker::askIfNeeded() {
    // The flag is set before the count check, so an instance whose first call finds too few videos
    // never asks later either.
    if (alreadyAskPermissionForNotification) return;
    alreadyAskPermissionForNotification = true;
    // This is the same key that RateManager counts finished videos under.
    auto recorded =
        platform::storage::UserDefaults::standard().integerValue("numberOfRecordedVideo");
    // With the default threshold 2, a stored count of 1 returns here; 2 or more asks.
    if (recorded < askPermissionIfCountEqualOrGreraterThan) return;
    if (requestPermission) {
        requestPermission();
    } else {
        RemoteNotification::shared()->requestPermission();
    }
}

}  // namespace korvane
