#pragma once
// The partner client's usage events ("avatar_created", "avatar_creation_failure") go
// through here to the app's analytics facade.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace korvane {

void logQuboEvent(const std::string& event, const nlohmann::json& properties);

// Also hands every event to a sink (tests record them).
using QuboEventSink =
    std::function<void(const std::string& event, const nlohmann::json& properties)>;
void setQuboEventSink(QuboEventSink sink);

}  // namespace korvane
