/*
 * Gives each screen an analytics name from its runtime type and logs its events with merged
 * properties. The screen's parameters come first, then screen_name, then the call's own
 * properties, and each later key overwrites an earlier one.
 */
#include "app/core/analytics_view_controller.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace korvane {

std::string AnalyticsViewController::screenName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    auto scope = name.rfind("::");
    // Keeps only the last scope: korvane::OnboardingVC gives OnboardingVC. If demangling fails,
    // the raw mangled name is used.
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

void AnalyticsViewController::logEvent(PeAnalytics::Event event,
                                       const PeAnalytics::Properties& properties) {
    auto merged = analyticsParams();
    merged[PeAnalytics::PropertyKey::screen_name] = screenName();
    for (const auto& [key, value] : properties) merged[key] = value;
    PeAnalytics::log(event, merged);
}

}  // namespace korvane
