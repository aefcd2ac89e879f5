/*
 * Forwards partner usage events to the app's analytics facade and to an optional process-wide
 * sink. Only events and property keys with a known analytics counterpart reach the facade. The
 * sink always receives the raw event name and the full JSON properties.
 */
#include "app/qubo/qubo_analytics.h"

#include <mutex>

#include "app/core/pe_analytics.h"

namespace korvane {

namespace {

std::mutex gSinkMutex;
QuboEventSink gSink;

// Integers are tested before the general number test, so 3 stays int64_t and 3.5 becomes double.
// Arrays, objects and null go through as their dumped JSON text.
PeAnalytics::Value analyticsValue(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number()) return value.get<double>();
    return platform::cloud::AnalyticsObject{value.dump()};
}

}  // namespace

void logQuboEvent(const std::string& event, const nlohmann::json& properties) {
    if (auto known = analyticsEventFromRawValue(event)) {
        PeAnalytics::Properties converted;
        for (const auto& [key, value] : properties.items()) {
            if (auto propertyKey = analyticsPropertyKeyFromRawValue(key))
                converted[*propertyKey] = analyticsValue(value);
        }
        PeAnalytics::log(*known, converted);
    }
    // The sink is copied under the lock and called outside it, so a sink that calls
    // setQuboEventSink cannot deadlock on the non-recursive mutex.
    QuboEventSink sink;
    {
        std::lock_guard lock(gSinkMutex);
        sink = gSink;
    }
    if (sink) sink(event, properties);
}

void setQuboEventSink(QuboEventSink sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(sink);
}

}  // namespace korvane
