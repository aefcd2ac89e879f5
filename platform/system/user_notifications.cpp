/*
 * Schedules local notifications in memory and shows them through libnotify, or as a printed line
 * when there is no session bus or libnotify fails. add() turns each trigger into a fire date in
 * pending_. armLocked() sets one main-loop timer for the earliest date. deliverDueNotifications()
 * moves due requests into delivered_, keeps repeating ones and presents each. The authorization
 * status is kept in notifications.json in the config folder; the pending and delivered lists live
 * only in memory. A generation counter makes stale timers do nothing.
 */
#include "platform/system/user_notifications.h"

#include <libnotify/notify.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/application.h"

namespace platform::system {

namespace {

constexpr const char* kStatusKey = "authorizationStatus";

storage::UserDefaults permissionFile() {
    return storage::UserDefaults(storage::AppFolders::current().config / "notifications.json");
}

AuthorizationStatus storedStatus() {
    auto value = permissionFile().integer(kStatusKey);
    // Missing or out-of-range values count as notDetermined, so a stored 7 means the next request
    // asks again.
    if (!value || *value < 0 || *value > 4) return AuthorizationStatus::notDetermined;
    return static_cast<AuthorizationStatus>(*value);
}

void printLine(const NotificationContent& content) {
    std::printf("Notification: %s: %s\n", content.title.c_str(), content.body.c_str());
    std::fflush(stdout);
}

// A desktop notification when a session bus is there; otherwise (or when it fails) a line.
void showOnDesktop(const NotificationContent& content) {
    // An unset or empty bus address means there is no desktop to notify, so the text is printed.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) {
        printLine(content);
        return;
    }
    // libnotify is initialised once per process. If that fails, every later notification is
    // printed.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = notify_init("Korvane"); });
    if (!ready) {
        printLine(content);
        return;
    }
    NotifyNotification* notification =
        notify_notification_new(content.title.c_str(), content.body.c_str(), nullptr);
    GError* error = nullptr;
    // The GError is freed unread; the content is printed instead.
    if (!notify_notification_show(notification, &error)) {
        if (error) g_error_free(error);
        printLine(content);
    }
    g_object_unref(G_OBJECT(notification));
}

SystemTime fromLocal(std::tm fields) {
    // A value of -1 lets mktime decide whether daylight saving applies at that local time.
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

}  // namespace

std::optional<SystemTime> nextCalendarMatch(const CalendarTrigger& trigger, SystemTime from) {
    std::time_t start = std::chrono::system_clock::to_time_t(from);
    std::tm today{};
    localtime_r(&start, &today);
    // 1465 days, four years and a day, so a trigger on 29 February still reaches its next leap
    // year.
    constexpr int kDaysToSearch = 4 * 366 + 1;
    for (int offset = 0; offset < kDaysToSearch; ++offset) {
        std::tm day = today;
        day.tm_mday += offset;
        day.tm_hour = 12;  // normalise the date away from daylight-saving edges
        day.tm_min = day.tm_sec = 0;
        day.tm_isdst = -1;
        // mktime normalises an overflowing tm_mday, so 31 January plus one day becomes 1 February
        // before the fields are compared.
        std::mktime(&day);
        if (trigger.year && day.tm_year + 1900 != *trigger.year) continue;
        if (trigger.month && day.tm_mon + 1 != *trigger.month) continue;
        if (trigger.day && day.tm_mday != *trigger.day) continue;
        // An unset hour or minute widens the search to 0–23 or 0–59. With hour 9 and no minute,
        // 09:00 to 09:59 are tried in order, and the first time after `from` wins.
        for (int hour = trigger.hour.value_or(0); hour <= trigger.hour.value_or(23); ++hour) {
            for (int minute = trigger.minute.value_or(0); minute <= trigger.minute.value_or(59);
                 ++minute) {
                std::tm candidate = day;
                candidate.tm_hour = hour;
                candidate.tm_min = minute;
                candidate.tm_sec = 0;
                auto when = fromLocal(candidate);
                // The match must be strictly later, so a candidate equal to `from` is skipped for
                // the next one.
                if (when > from) return when;
            }
        }
    }
    return std::nullopt;
}

UserNotificationCenter& UserNotificationCenter::current() {
    static auto* center = new UserNotificationCenter();
    return *center;
}

UserNotificationCenter::UserNotificationCenter() = default;

SystemTime UserNotificationCenter::nowLocked() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    recorder_.record("notifications.setDelegate");
}

void UserNotificationCenter::requestAuthorization(
    unsigned options, std::function<void(bool, std::optional<Error>)> completion) {
    recorder_.record("notifications.requestAuthorization", std::to_string(options));
    AuthorizationStatus status;
    {
        std::lock_guard lock(mutex_);
        status = storedStatus();
        // Only the first request records the answer. Later requests return the stored status, so
        // setAuthorizationAnswer has no effect once a status exists.
        if (status == AuthorizationStatus::notDetermined) {
            status = answer_ ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
            (void)permissionFile().set(kStatusKey, static_cast<int>(status));
        }
    }
    bool granted = status == AuthorizationStatus::authorized ||
                   status == AuthorizationStatus::provisional ||
                   status == AuthorizationStatus::ephemeral;
    // The completion runs on a global queue, with no error in every case.
    dispatch::globalQueue()->async([completion = std::move(completion), granted] {
        if (completion) completion(granted, std::nullopt);
    });
}

void UserNotificationCenter::getNotificationSettings(
    std::function<void(NotificationSettings)> completion) {
    recorder_.record("notifications.getNotificationSettings");
    // The status is read now, on the caller's thread. The completion sees that value even if the
    // status changes before it runs.
    NotificationSettings settings{authorizationStatus()};
    dispatch::globalQueue()->async([completion = std::move(completion), settings] {
        if (completion) completion(settings);
    });
}

void UserNotificationCenter::setAuthorizationStatus(AuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    (void)permissionFile().set(kStatusKey, static_cast<int>(status));
}

AuthorizationStatus UserNotificationCenter::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return storedStatus();
}

void UserNotificationCenter::setAuthorizationAnswer(bool grant) {
    std::lock_guard lock(mutex_);
    answer_ = grant;
}

void UserNotificationCenter::add(NotificationRequest request,
                                 std::function<void(std::optional<Error>)> completion) {
    recorder_.record("notifications.add", request.identifier);
    std::optional<Error> error;
    {
        std::lock_guard lock(mutex_);
        SystemTime now = nowLocked();
        std::optional<SystemTime> fireDate = now;
        if (const auto* interval = std::get_if<TimeIntervalTrigger>(&request.trigger)) {
            // Written as !(x > 0), so NaN is refused along with zero and negative intervals.
            if (!(interval->seconds > 0)) {
                error = Error("UserNotifications", 1, "time interval must be greater than 0");
            } else {
                // Fractional seconds are kept: 1.5 becomes 1500 ms after now.
                fireDate = now + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::duration<double>(interval->seconds));
            }
        } else if (const auto* calendar = std::get_if<CalendarTrigger>(&request.trigger)) {
            fireDate = nextCalendarMatch(*calendar, now);
            if (!fireDate)
                error = Error("UserNotifications", 2, "the calendar trigger never fires");
        }
        // Checked last, so an empty identifier reports code 3 even when the trigger was also
        // refused.
        if (request.identifier.empty())
            error = Error("UserNotifications", 3, "a request needs an identifier");
        if (!error) {
            // A request under an identifier already pending replaces it, so at most one request is
            // pending per identifier.
            std::erase_if(pending_, [&](const Pending& p) {
                return p.request.identifier == request.identifier;
            });
            // A trigger that is neither an interval nor a calendar keeps the fire date of now and
            // is due at once.
            pending_.push_back({std::move(request), *fireDate});
            armLocked();
        }
    }
    // On error, nothing is stored and no timer is armed; the completion hears the error on a
    // global queue.
    dispatch::globalQueue()->async([completion = std::move(completion), error] {
        if (completion) completion(error);
    });
}

std::vector<NotificationRequest> UserNotificationCenter::pendingNotificationRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<NotificationRequest> result;
    for (const auto& pending : pending_) result.push_back(pending.request);
    return result;
}

void UserNotificationCenter::removePendingNotificationRequests(
    const std::vector<std::string>& identifiers) {
    for (const auto& identifier : identifiers)
        recorder_.record("notifications.removePending", identifier);
    std::lock_guard lock(mutex_);
    std::erase_if(pending_, [&](const Pending& pending) {
        return std::find(identifiers.begin(), identifiers.end(), pending.request.identifier) !=
               identifiers.end();
    });
    // Re-arming raises the generation, so a timer set for a removed request does nothing when it
    // fires.
    armLocked();
}

std::vector<DeliveredNotification> UserNotificationCenter::deliveredNotifications() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void UserNotificationCenter::open(const DeliveredNotification& notification) {
    std::shared_ptr<UserNotificationCenterDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
    }
    // Called outside the lock, so the delegate may call back into the center without blocking on
    // mutex_.
    if (delegate) delegate->didReceive(notification, [] {});
}

void UserNotificationCenter::deliverDueNotifications() {
    std::vector<DeliveredNotification> due;
    {
        std::lock_guard lock(mutex_);
        SystemTime now = nowLocked();
        std::vector<Pending> waiting;
        for (auto& pending : pending_) {
            if (pending.fireDate > now) {
                waiting.push_back(std::move(pending));
                continue;
            }
            // The delivered record keeps the scheduled fire date, not the time of delivery.
            due.push_back({pending.request, pending.fireDate});
            const auto& trigger = pending.request.trigger;
            if (const auto* interval = std::get_if<TimeIntervalTrigger>(&trigger);
                interval && interval->repeats) {
                auto step = std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::duration<double>(interval->seconds));
                while (pending.fireDate <= now) pending.fireDate += step;
                waiting.push_back(std::move(pending));
            } else if (const auto* calendar = std::get_if<CalendarTrigger>(&trigger);
                       calendar && calendar->repeats) {
                // A repeating calendar trigger with no later match is dropped.
                if (auto next = nextCalendarMatch(*calendar, now)) {
                    pending.fireDate = *next;
                    waiting.push_back(std::move(pending));
                }
            }
        }
        // Only requests not yet due and repeating ones stay pending; one-shot requests leave once
        // delivered.
        pending_ = std::move(waiting);
        delivered_.insert(delivered_.end(), due.begin(), due.end());
        armLocked();
    }
    // Presented after the lock is released, because present() takes mutex_ itself and calls out to
    // the delegate and the presenter.
    for (const auto& notification : due) present(notification);
}

void UserNotificationCenter::present(const DeliveredNotification& notification) {
    std::shared_ptr<UserNotificationCenterDelegate> delegate;
    Presenter presenter;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
        // With no presenter set, showOnDesktop is used. It is copied under the lock so it can run
        // unlocked.
        presenter = presenter_ ? presenter_ : showOnDesktop;
    }
    recorder_.record("notifications.deliver", notification.request.identifier);
    // Only while the app is active does the delegate decide, and the notification is shown only if
    // the options it returns include presentAlert. Otherwise it is shown directly.
    if (Application::shared().applicationState() == ApplicationState::active && delegate) {
        auto content = notification.request.content;
        // The content and the presenter are copied into the callback, so they stay valid however
        // late the delegate answers.
        delegate->willPresent(notification, [presenter, content](unsigned options) {
            if (options & presentAlert) presenter(content);
        });
        return;
    }
    presenter(notification.request.content);
}

void UserNotificationCenter::armLocked() {
    // The generation rises on every call, even with nothing pending, so every earlier timer sees a
    // different number and returns.
    uint64_t generation = ++armGeneration_;
    if (pending_.empty()) return;
    auto earliest =
        std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
            return a.fireDate < b.fireDate;
        })->fireDate;
    // A fire date already past gives zero delay rather than a negative one.
    auto delay = std::max(earliest - nowLocked(), SystemTime::duration::zero());
    dispatch::main().asyncAfter(std::chrono::duration_cast<dispatch::Duration>(delay),
                                [this, generation] {
                                    {
                                        std::lock_guard lock(mutex_);
                                        if (generation != armGeneration_) return;
                                    }
                                    deliverDueNotifications();
                                });
}

void UserNotificationCenter::setClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void UserNotificationCenter::setPresenter(Presenter presenter) {
    std::lock_guard lock(mutex_);
    presenter_ = std::move(presenter);
}

// Restores the test defaults: the answer goes back to grant, and the generation bump disarms any
// timer already set. The status stored in the file is left as it is.
void UserNotificationCenter::reset() {
    {
        std::lock_guard lock(mutex_);
        delegate_.reset();
        pending_.clear();
        delivered_.clear();
        answer_ = true;
        clock_ = nullptr;
        presenter_ = nullptr;
        ++armGeneration_;
    }
    recorder_.clear();
}

}  // namespace platform::system
