#pragma once
// The analytics side of the app's screens: each screen carries its analytics parameters
// and a screen name and adds both to every event it logs. Properties rise in priority:
// the screen's parameters, its screen_name, the call's own properties, and finally the
// active experiments that PeAnalytics adds.

#include <string>

#include "app/core/pe_analytics.h"

namespace korvane {

class AnalyticsViewController {
  public:
    virtual ~AnalyticsViewController() = default;

    // The bare name of the screen's runtime type unless a screen names itself.
    virtual std::string screenName() const;
    virtual PeAnalytics::Properties analyticsParams() const { return analyticsParams_; }
    virtual void setAnalyticsParams(PeAnalytics::Properties params) {
        analyticsParams_ = std::move(params);
    }
    // Main loop only.
    virtual void logEvent(PeAnalytics::Event event, const PeAnalytics::Properties& properties = {});

  private:
    PeAnalytics::Properties analyticsParams_;
};

}  // namespace korvane
