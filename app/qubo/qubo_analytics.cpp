#include "app/qubo/qubo_analytics.h"

#include <mutex>

namespace korvane {

namespace {
std::mutex gSinkMutex;
QuboEventSink gSink;
}  // namespace

void logQuboEvent(const std::string& event, const nlohmann::json& properties) {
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
