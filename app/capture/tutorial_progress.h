#pragma once
// TutorialProgress: the scanning tutorial's bookkeeping apart from its views: when the screen
// last appeared, how long the user watched, and the "alreadyShowTutorial" flag, which is set
// only once the capture screen was really pushed (a tutorial that could not lead on stays
// unseen, so the avatar list shows it again next time).
//
// Threads: main loop only.

#include <chrono>
#include <functional>
#include <optional>

namespace korvane {

class TutorialProgress {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr const char* alreadyShowTutorialKey = "alreadyShowTutorial";

    // The steady clock when none is given.
    explicit TutorialProgress(Clock now = {});

    static bool alreadyShown();

    // The screen will appear: the watch time counts from now.
    void screenWillAppear();
    // Whole seconds since the latest appearance, rounded to nearest; 0 without one.
    long long watchSeconds() const;
    // Logs tutorial_skipped with the watch time, then pushes the capture screen; the flag is
    // set when `pushCapture` answers that it pushed. Returns that answer.
    bool goToCapture(const std::function<bool()>& pushCapture);

  private:
    Clock now_;
    std::optional<std::chrono::steady_clock::time_point> screenAppearedDate_;
};

}  // namespace korvane
