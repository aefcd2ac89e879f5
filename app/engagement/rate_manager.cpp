/*
 * Decides whether to ask for a rating from the stored video count and the time of the last
 * request, and stamps the request time before showing the prompt.
 */
#include "app/engagement/rate_manager.h"

#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/user_defaults.h"

namespace korvane {

bool RateManager::askForRateIfNeeded() {
    platform::dispatch::assertMainThread();
    auto& defaults = services_.defaults;
    const int64_t count = defaults.integer(numberOfRecordedVideoKey).value_or(0);
    const double last = defaults.number(lastTimeAskedKey).value_or(0);
    // Seconds since the clock's epoch as a double, the same unit stored under the last-asked key;
    // with last 1000, a request needs now above 87400.
    const double now = std::chrono::duration<double>(services_.now().time_since_epoch()).count();
    const bool ask = services_.mayUseRate && count >= services_.askRateAfterNumberOfRecordedVideo &&
                     now > last + secondsBetweenRequests;
    if (!ask) return false;
    // Stored before asking: a prompt that never returns still counts as asked.
    (void)defaults.set(lastTimeAskedKey, now);
    if (services_.prompter) services_.prompter->requestReview();
    return true;
}

}  // namespace korvane
