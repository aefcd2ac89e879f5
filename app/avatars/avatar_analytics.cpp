/*
 * Keeps one process-wide event sink behind a mutex; events are reported to it, and it can be
 * swapped at any time.
 */
#include "app/avatars/avatar_analytics.h"

#include <mutex>
#include <utility>

namespace korvane {

namespace {
std::mutex gSinkMutex;
AvatarAnalyticsSink gSink;
}  // namespace

void logAvatarEvent(const std::string& event, const AnalyticsParams& properties) {
    AvatarAnalyticsSink sink;
    {
        std::lock_guard lock(gSinkMutex);
        // The sink is copied under the lock and called outside it, so a sink that calls
        // setAvatarAnalyticsSink does not deadlock.
        sink = gSink;
    }
    if (sink) sink(event, properties);
}

AvatarAnalyticsSink setAvatarAnalyticsSink(AvatarAnalyticsSink sink) {
    std::lock_guard lock(gSinkMutex);
    return std::exchange(gSink, std::move(sink));
}

}  // namespace korvane
