#pragma once
// RateManager: after a few finished dance videos the app asks for a rating, at most once a
// day. The question itself is a ReviewPrompter's business: the app's own small dialog
// ("Enjoying Korvane?") in the window, a recording stand-in in tests.
//
// The rule, on every askForRateIfNeeded():
//   count = "numberOfRecordedVideo" (0 when missing), last = "keyLastTimeAskedRateAs"
//   (seconds since 1970, 0 when missing); ask only when mayUseRate, count ≥
//   askRateAfterNumberOfRecordedVideo and now > last + 86400 (a day strictly passed).
//   Asking stores now under "keyLastTimeAskedRateAs" first, then requests the prompt. The
//   stored time is that of the request: whether and how the person answers is not recorded.
//
// Main loop only (the share screen asks from its main-queue subscription).
//
//   RateManager rate({.defaults = UserDefaults::standard(), .prompter = prompter});
//   rate.askForRateIfNeeded();

#include <chrono>
#include <functional>
#include <memory>

#include "platform/base/call_recorder.h"

namespace platform::storage {
class UserDefaults;
}

namespace korvane {

class ReviewPrompter {
  public:
    virtual ~ReviewPrompter() = default;
    // Shows the rating question, or decides not to; no answer comes back.
    virtual void requestReview() = 0;
};

// Records "review.request" for every request.
class RecordingReviewPrompter : public ReviewPrompter {
  public:
    void requestReview() override { calls_.record("review.request"); }
    const platform::CallRecorder& calls() const { return calls_; }

  private:
    platform::CallRecorder calls_;
};

class RateManager {
  public:
    static constexpr const char* numberOfRecordedVideoKey = "numberOfRecordedVideo";
    static constexpr const char* lastTimeAskedKey = "keyLastTimeAskedRateAs";
    static constexpr double secondsBetweenRequests = 86400;

    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Services {
        platform::storage::UserDefaults& defaults;
        std::shared_ptr<ReviewPrompter> prompter{};
        Clock now = [] { return std::chrono::system_clock::now(); };
        bool mayUseRate = true;
        int askRateAfterNumberOfRecordedVideo = 4;
    };

    explicit RateManager(Services services) : services_(std::move(services)) {}

    // True when it asked.
    bool askForRateIfNeeded();

  private:
    Services services_;
};

}  // namespace korvane
