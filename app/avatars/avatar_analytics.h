#pragma once
// Analytics of the avatar library: the property keys and event names it uses (their texts
// are the names the analytics services receive) and the one call that reports an event.
// Events go to a sink that the app wires to its analytics facade; tests put a recorder there.

#include <functional>
#include <map>
#include <string>

namespace korvane {

// Property key (raw name) to value.
using AnalyticsParams = std::map<std::string, std::string>;

namespace analytics_key {
inline constexpr const char* screenName = "screen_name";
inline constexpr const char* avatarCellType = "avatar_cell_type";
inline constexpr const char* avatarSourceType = "avatar_source_type";
inline constexpr const char* avatarId = "avatar_id";
}  // namespace analytics_key

namespace avatar_event {
inline constexpr const char* didTapAvatarCell = "did_tap_avatar_cell";
inline constexpr const char* didSelectItem = "did_select_item";
inline constexpr const char* didRemoveItem = "did_remove_item";
}  // namespace avatar_event

using AvatarAnalyticsSink =
    std::function<void(const std::string& event, const AnalyticsParams& properties)>;

// Sends the event to the current sink; without one the event is dropped. Main loop.
void logAvatarEvent(const std::string& event, const AnalyticsParams& properties);
// Replaces the sink; returns the previous one.
AvatarAnalyticsSink setAvatarAnalyticsSink(AvatarAnalyticsSink sink);

}  // namespace korvane
