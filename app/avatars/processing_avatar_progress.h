#pragma once
// What the processing avatar tile shows while the partner computes the avatar: a progress that
// grows from the time that has passed along a curve that approaches 100 % without reaching it
// (the tile shows at most kMaxProcessingProgress: 100 % only once the avatar is finished, when
// the tile has gone), and, while the partner's estimate runs, the remaining time as "m:ss".
//
// ProcessingAvatarProgress is the tile's state apart from its views: the avatar's id, the
// record's creation date and the partner's stored status, read from the store until a status
// is found. A new id drops what was cached for the previous one, so a reused tile never shows
// another avatar's progress or time.
//
// Threads: main loop only (the store's view context).

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/qubo/qubo_responses.h"

namespace korvane {

// The most a tile shows of an avatar still being made: 99 %. The curves reach 1.0 in floating
// point after long enough, which would read "100%" while the avatar is not there.
inline constexpr double kMaxProcessingProgress = 0.99;

// The curve with the partner's estimate: 0 at the start, 88 % at the estimated end.
double estimatedProgress(double elapsedSeconds, double totalSeconds);
// The curve from the record's creation: 50 % after 90 seconds.
double progressSinceCreation(double elapsedSeconds);
// "m:ss" of the remaining seconds rounded to the nearest whole second, halves to even; none for
// a value that is not a finite number of seconds in the signed 64-bit range or is negative.
std::optional<std::string> remainingTimeText(double remainingSeconds);

class ProcessingAvatarProgress {
  public:
    using SystemTime = std::chrono::system_clock::time_point;

    struct Stored {
        std::optional<SystemTime> createdDate;
        std::optional<ScanStatusResponse> scanStatusResponse;
    };
    // Reads the avatar's record and its creation information by id.
    using StoreReader = std::function<Stored(const std::string& id)>;

    struct Tick {
        std::optional<double> progress;       // none: the ring keeps its value
        std::optional<std::string> timeText;  // none: the subtitle is hidden
    };

    // The store's view context when no reader is given.
    explicit ProcessingAvatarProgress(StoreReader reader = {});

    // A different id drops the cached date and status.
    void setId(std::optional<std::string> id);
    const std::optional<std::string>& id() const { return id_; }

    // One step of the 0.2 s timer; none without an id.
    std::optional<Tick> tick(SystemTime now);

  private:
    StoreReader reader_;
    std::optional<std::string> id_;
    std::optional<SystemTime> avatarCreatedDate_;
    std::optional<ScanStatusResponse> scanStatusResponse_;
};

}  // namespace korvane
