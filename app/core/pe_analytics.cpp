/*
 * Maps the analytics enums to and from their case names, through tables generated from the same
 * X-macro lists that define the enums, and forwards each logged event to three services. The
 * experiment source is a shared function pointer that is swapped under a mutex and read again for
 * each event.
 */
#include "app/core/pe_analytics.h"

#include <array>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/cloud/analytics_services.h"

namespace korvane {

namespace {

#define KORVANE_EVENT_ENTRY(name) std::pair{PeAnalytics::Event::name, std::string_view(#name)},
#define KORVANE_KEY_ENTRY(name) std::pair{PeAnalytics::PropertyKey::name, std::string_view(#name)},
// Each table holds one (case, name) pair per macro entry, in list order, so a case added to the
// list gets its name automatically.
constexpr std::array kEvents{KORVANE_ANALYTICS_EVENTS(KORVANE_EVENT_ENTRY)};
constexpr std::array kPropertyKeys{KORVANE_ANALYTICS_PROPERTY_KEYS(KORVANE_KEY_ENTRY)};
#undef KORVANE_EVENT_ENTRY
#undef KORVANE_KEY_ENTRY

// Linear search; a value with no entry yields an empty view.
template <class Table, class Value>
std::string_view nameOf(const Table& table, Value value) {
    for (const auto& [entry, name] : table) {
        if (entry == value) return name;
    }
    return {};
}

template <class Table>
auto valueOf(const Table& table, std::string_view text)
    -> std::optional<typename Table::value_type::first_type> {
    for (const auto& [entry, name] : table) {
        if (name == text) return entry;
    }
    return std::nullopt;
}

std::mutex activeExperimentsMutex;
std::shared_ptr<const PeAnalytics::ActiveExperiments> activeExperimentsSource;

std::vector<std::string> activeExperimentsNow() {
    std::shared_ptr<const PeAnalytics::ActiveExperiments> source;
    {
        std::lock_guard lock(activeExperimentsMutex);
        source = activeExperimentsSource;
    }
    // The pointer is copied under the lock and the function is called outside it. A slow source
    // therefore never blocks setActiveExperiments, and a replacement made mid-call leaves this
    // call on the old function. An empty function, or none at all, yields an empty list.
    return source && *source ? (*source)() : std::vector<std::string>{};
}

}  // namespace

void PeAnalytics::setActiveExperiments(ActiveExperiments source) {
    auto shared = std::make_shared<const ActiveExperiments>(std::move(source));
    std::lock_guard lock(activeExperimentsMutex);
    activeExperimentsSource = std::move(shared);
}

std::string_view rawValue(PeAnalytics::Event event) {
    return nameOf(kEvents, event);
}
std::string_view rawValue(PeAnalytics::PropertyKey key) {
    return nameOf(kPropertyKeys, key);
}

std::optional<PeAnalytics::Event> analyticsEventFromRawValue(std::string_view text) {
    return valueOf(kEvents, text);
}

std::optional<PeAnalytics::PropertyKey> analyticsPropertyKeyFromRawValue(std::string_view text) {
    return valueOf(kPropertyKeys, text);
}

void PeAnalytics::log(Event event, const Properties& properties) {
    Properties merged = properties;
    merged[PropertyKey::active_experiments] = activeExperimentsNow();

    const std::string name(rawValue(event));
    platform::cloud::AnalyticsParameters parameters;
    // Keys become their case names, so PropertyKey::dance_uuid is sent as "dance_uuid"; shareType
    // and share_type stay separate keys.
    for (const auto& [key, value] : merged) parameters[std::string(rawValue(key))] = value;
    platform::cloud::Analytics::shared().logEvent(name, parameters);
    platform::cloud::Attribution::shared().logEvent(name, parameters);

    platform::cloud::AnalyticsParameters productProperties;
    for (const auto& [key, value] : parameters) {
        // Product analytics gets only the values it accepts, while the other two services get
        // every parameter.
        if (platform::cloud::ProductAnalytics::acceptsValue(value)) productProperties[key] = value;
    }
    platform::cloud::ProductAnalytics::shared().track(name, productProperties);
}

}  // namespace korvane
