/*
 * Keeps the tutorial's watch clock and its shown flag in user defaults. screenWillAppear stamps
 * the time, watchSeconds measures from that stamp, and goToCapture logs the skip before it stores
 * the flag after a successful push.
 */
#include "app/capture/tutorial_progress.h"

#include <cmath>

#include "app/core/logger.h"
#include "app/core/pe_analytics.h"
#include "platform/storage/user_defaults.h"

namespace korvane {

TutorialProgress::TutorialProgress(Clock now)
    : now_(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); })) {}

bool TutorialProgress::alreadyShown() {
    return platform::storage::UserDefaults::standard().boolValue(alreadyShowTutorialKey);
}

void TutorialProgress::screenWillAppear() {
    screenAppearedDate_ = now_();
}

long long TutorialProgress::watchSeconds() const {
    if (!screenAppearedDate_) return 0;
    const double seconds = std::chrono::duration<double>(now_() - *screenAppearedDate_).count();
    // Rounded to nearest and clamped at 0: 2.4 s gives 2, 2.5 s gives 3, and a clock that runs
    // backwards gives 0.
    return std::max(0LL, std::llround(seconds));
}

bool TutorialProgress::goToCapture(const std::function<bool()>& pushCapture) {
    PeAnalytics::log(PeAnalytics::Event::tutorial_skipped,
                     {{PeAnalytics::PropertyKey::time_past, static_cast<int64_t>(watchSeconds())}});
    const bool pushed = pushCapture && pushCapture();
    if (pushed) {
        // A failed write is only logged; the push has already happened, and true is still
        // returned.
        if (auto stored =
                platform::storage::UserDefaults::standard().set(alreadyShowTutorialKey, true);
            !stored) {
            KLOG_ERROR("Tutorial flag not stored: " + stored.error().describe());
        }
    }
    return pushed;
}

}  // namespace korvane
