/*
 * Turns NotificationTask values into requests for the platform's user-notification center and
 * removes pending ones by id. schedule() copies id, name and body, then picks a time trigger or a
 * local calendar trigger from the reminder's variant; a place reminder schedules nothing. The JSON
 * functions let nlohmann::json read and write a LocationReminder.
 */
#include "app/engagement/notification_schedule.h"

#include <cstdio>
#include <ctime>

#include "platform/system/localized_strings.h"
#include "platform/system/user_notifications.h"

namespace korvane {

namespace {

constexpr const char* kContentCategory = "OrganizerPlusCategory";
constexpr const char* kTimeThread = "TimeBasedNotificationThreadId";
constexpr const char* kCalendarThread = "CalendarBasedNotificationThreadId";

}  // namespace

void to_json(nlohmann::json& json, const LocationReminder& reminder) {
    json = {{"latitude", reminder.latitude},
            {"longitude", reminder.longitude},
            {"radius", reminder.radius}};
}

void from_json(const nlohmann::json& json, LocationReminder& reminder) {
    // at() throws nlohmann::json's out_of_range when a key is missing, so an incomplete object
    // fails instead of leaving fields at their old values silently.
    json.at("latitude").get_to(reminder.latitude);
    json.at("longitude").get_to(reminder.longitude);
    json.at("radius").get_to(reminder.radius);
}

NotificationTask NotificationTask::avatarComplete(const std::string& id, double seconds) {
    NotificationTask task;
    task.id = id;
    task.name = platform::system::localized("notificationAvatarCompleteName");
    task.body = platform::system::localized("notificationAvatarCompleteBody");
    task.reminder = ReminderType::time(seconds);
    task.category = "ProcessingCategory";
    return task;
}

void NotificationScheduleManager::schedule(const NotificationTask& task) const {
    platform::system::NotificationRequest request;
    request.identifier = task.id;
    request.content.title = task.name;
    request.content.body = task.body;
    request.content.categoryIdentifier = kContentCategory;
    if (const auto* time = std::get_if<ReminderType::Time>(&task.reminder.value)) {
        request.trigger = platform::system::TimeIntervalTrigger{time->seconds, false};
        // Time and calendar reminders get different thread identifiers.
        request.content.threadIdentifier = kTimeThread;
    } else if (const auto* calendar = std::get_if<ReminderType::Calendar>(&task.reminder.value)) {
        std::time_t moment = std::chrono::system_clock::to_time_t(calendar->date);
        std::tm local{};
        // The date is broken down in the device's local time zone, so the trigger names that
        // wall-clock time.
        localtime_r(&moment, &local);
        platform::system::CalendarTrigger trigger;
        trigger.year = local.tm_year + 1900;
        trigger.month = local.tm_mon + 1;
        trigger.day = local.tm_mday;
        trigger.hour = local.tm_hour;
        // Seconds are not carried: the trigger is given to the minute only.
        trigger.minute = local.tm_min;
        request.trigger = trigger;
        request.content.threadIdentifier = kCalendarThread;
    } else {
        return;  // a place: nothing is scheduled
    }
    platform::system::UserNotificationCenter::current().add(
        std::move(request), [](std::optional<platform::Error> error) {
            if (!error) return;
            std::printf("%s\n", error->describe().c_str());
            std::fflush(stdout);
        });
}

void NotificationScheduleManager::removeNotification(const std::string& id) const {
    // Only a request not yet delivered is removed.
    platform::system::UserNotificationCenter::current().removePendingNotificationRequests({id});
}

}  // namespace korvane
