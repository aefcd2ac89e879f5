#pragma once
// PeAnalytics: every usage event of the app goes through log(), which adds the active
// experiments and sends the same name and properties to the three analytics services.
// Event names and property keys are sent as their case names.
//
// The active experiments come from the owner of the experiment cohort (the app delegate sets
// it at start-up): a function asked again at each event, as the cohort and its window change
// while the app runs. Until one is set, every event carries an empty list.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cloud/analytics_sink.h"

namespace korvane {

// clang-format off
#define KORVANE_ANALYTICS_EVENTS(X) \
    X(did_scroll_to_dance) \
    X(tap_share) \
    X(tap_save) \
    X(sharing_screen_viewed) \
    X(request_audio_access) \
    X(request_video_access) \
    X(access_granted) \
    X(select_image_button_clicked) \
    X(preview_screen_viewed) \
    X(sound_button_clicked) \
    X(terms_of_use_button_clicked) \
    X(privacy_button_clicked) \
    X(settings_viewed) \
    X(items_viewed) \
    X(tutorial_viewed) \
    X(tutorial_skipped) \
    X(app_close) \
    X(app_start) \
    X(ask_notification) \
    X(onboarding_screen_viewed) \
    X(permission_ask_att) \
    X(permission_ask_att_result) \
    X(select_item) \
    X(end_saving) \
    X(end_sharing) \
    X(avatars_viewed) \
    X(create_avatar_viewed) \
    X(create_avatar_screen_closed) \
    X(create_avatar_pasted_step) \
    X(did_tap_avatar_cell) \
    X(did_select_item) \
    X(did_remove_item) \
    X(avatar_created) \
    X(avatar_creation_failure)
// clang-format on

// clang-format off
#define KORVANE_ANALYTICS_PROPERTY_KEYS(X) \
    X(active_experiments) \
    X(status) \
    X(screen_name) \
    X(image_selected) \
    X(dance_name) \
    X(dance_uuid) \
    X(dance_type) \
    X(att_status) \
    X(position) \
    X(shareType) \
    X(error) \
    X(photo_access_status) \
    X(share_type) \
    X(create_avatar_pasted_step) \
    X(camera_type) \
    X(avatar_cell_type) \
    X(avatar_source_type) \
    X(time_past) \
    X(avatar_id) \
    X(scan_id)
// clang-format on

class PeAnalytics {
  public:
#define KORVANE_ANALYTICS_CASE(name) name,
    enum class Event { KORVANE_ANALYTICS_EVENTS(KORVANE_ANALYTICS_CASE) };
    enum class PropertyKey { KORVANE_ANALYTICS_PROPERTY_KEYS(KORVANE_ANALYTICS_CASE) };
#undef KORVANE_ANALYTICS_CASE

    // A property value: text, integer, number, boolean, a list of texts, or another value
    // (AnalyticsObject) that only some services take.
    using Value = platform::cloud::AnalyticsValue;
    using Properties = std::map<PropertyKey, Value>;

    // Sends the event with the properties and active_experiments (which replaces one the
    // caller gave) to all three services, on the calling thread. Never fails.
    static void log(Event event, const Properties& properties = {});

    // The names of the experiments active at the moment of an event.
    using ActiveExperiments = std::function<std::vector<std::string>()>;
    // Replaces the source of active_experiments (an empty function: none). Any thread; an
    // event being logged meanwhile uses the one it started with.
    static void setActiveExperiments(ActiveExperiments source);
};

std::string_view rawValue(PeAnalytics::Event event);
std::string_view rawValue(PeAnalytics::PropertyKey key);
std::optional<PeAnalytics::Event> analyticsEventFromRawValue(std::string_view text);
std::optional<PeAnalytics::PropertyKey> analyticsPropertyKeyFromRawValue(std::string_view text);

}  // namespace korvane
