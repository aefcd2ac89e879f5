#pragma once
// Local notifications from task descriptions. One kind is in use: the notice that a new
// avatar is ready, scheduled under the avatar's key and removed once its model is down.
// The scheduler keeps nothing itself; requests wait in the user-notification centre.

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace korvane {

struct LocationReminder {
    double latitude = 0;
    double longitude = 0;
    double radius = 0;
    bool operator==(const LocationReminder&) const = default;
};
void to_json(nlohmann::json& json, const LocationReminder& reminder);
void from_json(const nlohmann::json& json, LocationReminder& reminder);

// When a notification fires: after a number of seconds, at a date (to the minute), or at a
// place (which nothing in the app uses and the scheduler drops).
struct ReminderType {
    struct Time {
        double seconds = 0;
        bool operator==(const Time&) const = default;
    };
    struct Calendar {
        std::chrono::system_clock::time_point date;
        bool operator==(const Calendar&) const = default;
    };
    std::variant<Time, Calendar, LocationReminder> value;

    static ReminderType time(double seconds) { return {Time{seconds}}; }
    static ReminderType calendar(std::chrono::system_clock::time_point date) {
        return {Calendar{date}};
    }
    static ReminderType location(LocationReminder place) { return {place}; }
    bool operator==(const ReminderType&) const = default;
};

struct NotificationTask {
    std::string id;  // the identifier of the pending request
    std::string name;
    std::string body;
    bool completed = false;
    bool reminderEnabled = false;
    ReminderType reminder = ReminderType::time(0);
    bool repeats = false;
    std::string category;

    // "Your avatar is ready" after `seconds`, under the avatar's key.
    static NotificationTask avatarComplete(const std::string& id, double seconds);
};

// Schedules through the user-notification centre; keeps no state of its own. The registry
// holds the app's (ServiceLocator::notificationScheduleManager()).
class NotificationScheduleManager {
  public:
    // Adds one pending request to the user-notification centre (none for a place). A refused
    // request (for example an interval of zero seconds) is printed and otherwise dropped.
    void schedule(const NotificationTask& task) const;
    // Removes the pending request with that identifier; delivered ones stay.
    void removeNotification(const std::string& id) const;
};

}  // namespace korvane
