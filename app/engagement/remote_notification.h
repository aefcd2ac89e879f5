#pragma once
// RemoteNotification: the app's one handler of notification permission and push messages.
// It asks for permission, subscribes to the push topic "countdown" after every answer,
// publishes the current authorization status (on the main loop), and is the delegate of the
// user-notification centre and of push messaging. Notifications that arrive while the app
// is in front are not shown.
//
// RemoteNotificationAsker asks once per processing screen, when the person has recorded at
// least two videos.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/messaging.h"
#include "platform/reactive/published.h"
#include "platform/system/user_notifications.h"

namespace korvane {

using platform::system::AuthorizationStatus;

class RemoteNotification : public platform::cloud::MessagingDelegate,
                           public platform::system::UserNotificationCenterDelegate,
                           public std::enable_shared_from_this<RemoteNotification> {
  public:
    // The in-app notification posted with each registration token, and its entry.
    static constexpr const char* tokenNotificationName = "FCMToken";
    static constexpr const char* pushTopic = "countdown";

    static std::shared_ptr<RemoteNotification> shared();

    // None until the first settings answer; set on the main loop.
    platform::reactive::Published<std::optional<AuthorizationStatus>> authorizationStatus;
    const std::string gcmMessageIDKey = "gcm.message_id";

    void requestPermission(std::function<void(bool granted)> completion = {});
    void handleAuthorizationResult(bool granted, std::function<void(bool granted)> completion);
    void refreshAuthorizationStatus();
    void updateAuthorizationStatus(const platform::system::NotificationSettings& settings);

    // Whether a status lets the app schedule its own notifications.
    static bool allowsScheduling(const std::optional<AuthorizationStatus>& status);

    void willPresent(const platform::system::DeliveredNotification& notification,
                     std::function<void(unsigned presentationOptions)> completion) override;
    void didReceive(const platform::system::DeliveredNotification& notification,
                    std::function<void()> completion) override;
    void messagingDidReceiveRegistrationToken(const std::optional<std::string>& token) override;
    // What the console may show of a token: its first six characters and "…" ("…" alone
    // for a shorter one, "(none)" for none).
    static std::string redactedToken(const std::optional<std::string>& token);

  private:
    void setAuthorizationStatus(platform::system::AuthorizationStatus status);
    void printUserInfo(const nlohmann::json& userInfo) const;
};

class RemoteNotificationAsker {
  public:
    bool alreadyAskPermissionForNotification = false;
    int askPermissionIfCountEqualOrGreraterThan = 2;
    // How the permission is asked for; the shared handler's request when empty.
    std::function<void()> requestPermission;

    // Only the first call acts: it asks when "numberOfRecordedVideo" is at least the threshold.
    void askIfNeeded();
};

}  // namespace korvane
