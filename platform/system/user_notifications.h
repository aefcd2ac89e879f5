#pragma once
// The user-notification centre: the person's permission (kept across launches), pending
// local notification requests by identifier, and their delivery when due. A request that
// comes due while the app is active goes to the delegate, which decides how it is shown;
// otherwise it is shown as a desktop notification over the session bus (libnotify) when
// there is one, else written as one line to standard output.
//
// Answers that the phone platform gives on its own threads (authorization, settings,
// adding a request) arrive here on a background queue too.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/call_recorder.h"
#include "platform/base/error.h"

namespace platform::system {

enum class AuthorizationStatus {
    notDetermined = 0,
    denied = 1,
    authorized = 2,
    provisional = 3,
    ephemeral = 4
};

enum AuthorizationOptions : unsigned { badge = 1, sound = 2, alert = 4 };

struct NotificationSettings {
    AuthorizationStatus authorizationStatus = AuthorizationStatus::notDetermined;
};

struct NotificationContent {
    std::string title;
    std::string body;
    std::string categoryIdentifier;
    std::string threadIdentifier;
    nlohmann::json userInfo = nlohmann::json::object();
};

struct TimeIntervalTrigger {
    double seconds = 0;
    bool repeats = false;
};

// Wall-clock fields to match, in local time; unset fields match anything (the next match
// from now is taken).
struct CalendarTrigger {
    std::optional<int> year, month, day, hour, minute;
    bool repeats = false;
};

// monostate: deliver at once.
using NotificationTrigger = std::variant<std::monostate, TimeIntervalTrigger, CalendarTrigger>;

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    NotificationTrigger trigger;
};

using SystemTime = std::chrono::system_clock::time_point;

struct DeliveredNotification {
    NotificationRequest request;
    SystemTime date;
};

enum PresentationOptions : unsigned { presentBadge = 1, presentSound = 2, presentAlert = 4 };

class UserNotificationCenterDelegate {
  public:
    virtual ~UserNotificationCenterDelegate() = default;
    // A notification came due while the app is active; the completion says how to show it.
    virtual void willPresent(const DeliveredNotification& notification,
                             std::function<void(unsigned presentationOptions)> completion) = 0;
    // The person opened a notification.
    virtual void didReceive(const DeliveredNotification& notification,
                            std::function<void()> completion) = 0;
};

class UserNotificationCenter {
  public:
    using Clock = std::function<SystemTime()>;
    using Presenter = std::function<void(const NotificationContent&)>;

    static UserNotificationCenter& current();

    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);

    // Asks the person once; later requests answer with the kept decision. The answer comes on
    // a background queue.
    void requestAuthorization(unsigned options,
                              std::function<void(bool granted, std::optional<Error>)> completion);
    void getNotificationSettings(std::function<void(NotificationSettings)> completion);
    // The person's decision, as the system settings would change it; kept across launches.
    void setAuthorizationStatus(AuthorizationStatus status);
    AuthorizationStatus authorizationStatus() const;
    // How the person answers the next question (no one is there to ask on a headless host).
    void setAuthorizationAnswer(bool grant);

    // Adds (or, for a known identifier, replaces) a pending request. A time interval of
    // zero or less is refused with an error.
    void add(NotificationRequest request,
             std::function<void(std::optional<Error>)> completion = {});
    std::vector<NotificationRequest> pendingNotificationRequests() const;
    void removePendingNotificationRequests(const std::vector<std::string>& identifiers);
    std::vector<DeliveredNotification> deliveredNotifications() const;
    // Hands a delivered notification to the delegate as opened by the person.
    void open(const DeliveredNotification& notification);

    // Delivers every request that is due. Runs by itself on the main loop when the first
    // request comes due; tests with their own clock call it.
    void deliverDueNotifications();
    void setClock(Clock clock);
    // Replaces how a notification is shown outside the app (tests).
    void setPresenter(Presenter presenter);

    CallRecorder& recorder() { return recorder_; }
    // Forgets requests, delegate, clock and presenter, and reads the kept permission again.
    void reset();

  private:
    struct Pending {
        NotificationRequest request;
        SystemTime fireDate;
    };

    UserNotificationCenter();
    SystemTime nowLocked() const;
    void armLocked();
    void present(const DeliveredNotification& notification);

    mutable std::mutex mutex_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::vector<Pending> pending_;
    std::vector<DeliveredNotification> delivered_;
    bool answer_ = true;
    Clock clock_;
    Presenter presenter_;
    uint64_t armGeneration_ = 0;
    CallRecorder recorder_;
};

// The next moment after `from` that a calendar trigger matches, or none.
std::optional<SystemTime> nextCalendarMatch(const CalendarTrigger& trigger, SystemTime from);

}  // namespace platform::system
