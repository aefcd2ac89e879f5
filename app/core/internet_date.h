#pragma once
// Dates as the catalogue writes them: ISO 8601 internet date and time with a required
// fraction of a second and a zone ("2023-04-05T06:07:08.123Z", "...08.5+02:00").

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/storage/object_store_model.h"

namespace korvane {

// The app's point in time (microseconds), the same the object store keeps.
using platform::storage::Date;

// 1 January of the year 1, 00:00 UTC: the date of something with no date.
Date distantPast();

// None for any text that is not exactly that form (a missing fraction included).
std::optional<Date> parseInternetDateWithFraction(std::string_view text);

}  // namespace korvane
