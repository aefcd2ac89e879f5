/*
 * Parses the catalogue's date form into a microsecond Date. The regex enforces the shape, so every
 * captured number is made of digits. The calendar date, clock fields and zone offset are
 * range-checked. The fraction is truncated or padded to milliseconds, and the offset is applied to
 * get UTC.
 */
#include "app/core/internet_date.h"

#include <regex>
#include <string>

namespace korvane {

using namespace std::chrono;

Date distantPast() {
    // This lies long before 1970, so the count since the epoch is negative.
    return Date(duration_cast<microseconds>(sys_days(year(1) / January / 1).time_since_epoch()));
}

std::optional<Date> parseInternetDateWithFraction(std::string_view text) {
    // The regex is built once and never destroyed, so it stays usable even during static
    // destruction.
    static const std::regex& form = *new std::regex(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d+)(Z|([+-])(\d{2}):(\d{2}))$)");
    std::match_results<std::string_view::const_iterator> parts;
    if (!std::regex_match(text.begin(), text.end(), parts, form)) return std::nullopt;
    auto number = [&](int index) { return std::stoi(parts[index].str()); };

    year_month_day day{year(number(1)), month(static_cast<unsigned>(number(2))),
                       std::chrono::day(static_cast<unsigned>(number(3)))};
    int hours = number(4), minutes = number(5), seconds = number(6);
    // day.ok() rejects dates that do not exist in the calendar, such as 2023-02-30. The clock
    // fields are checked by hand because the regex allows any two digits.
    if (!day.ok() || hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    // Only milliseconds count: ".5" pads to "500" (500 ms), and ".123456" truncates to "123" (123
    // ms).
    std::string fraction = parts[7].str().substr(0, 3);
    fraction.resize(3, '0');

    auto instant = sys_days(day) + std::chrono::hours(hours) + std::chrono::minutes(minutes) +
                   std::chrono::seconds(seconds) + milliseconds(std::stoi(fraction));
    if (parts[8].str() != "Z") {
        int offsetHours = number(10), offsetMinutes = number(11);
        if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        auto offset = std::chrono::hours(offsetHours) + std::chrono::minutes(offsetMinutes);
        // A "+" zone is ahead of UTC, so it is subtracted: 08:00+02:00 becomes 06:00Z, and
        // 08:00-02:00 becomes 10:00Z.
        instant = parts[9].str() == "+" ? instant - offset : instant + offset;
    }
    return time_point_cast<microseconds>(instant);
}

}  // namespace korvane
