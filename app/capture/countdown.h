#pragma once
// The camera screen's self-timer: the TimerButtonMode setting, the flash setting's cycle, and
// Countdown, which counts whole steps on the main loop's timers (so tests step it with
// platform::dispatch::ManualTime) and calls its completion once at the end.
//
// Threads: main loop only.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/capture/types.h"
#include "platform/reactive/published.h"

namespace platform::dispatch {
class Timer;
}

namespace korvane {

enum class TimerButtonMode { sec10, sec5, off };

constexpr TimerButtonMode kAllTimerButtonModes[] = {TimerButtonMode::sec10, TimerButtonMode::sec5,
                                                    TimerButtonMode::off};
// sec10 -> sec5 -> off -> sec10.
TimerButtonMode next(TimerButtonMode mode);
// The countdown length in seconds: 10, 5, 0.
double seconds(TimerButtonMode mode);
// "picTimer10s", "picTimer5s", "picTimerOff".
std::string_view imageName(TimerButtonMode mode);

// off -> automatic -> on -> off.
platform::capture::FlashMode nextFlashMode(platform::capture::FlashMode mode);
// "picFlashAuto", "picFlashOn", "picFlashOff".
std::string_view flashImageName(platform::capture::FlashMode mode);

class Countdown {
  public:
    Countdown();
    ~Countdown();
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

    // The seconds left; none before the first start. Keeps its last value (1 for whole
    // seconds) after the end.
    platform::reactive::Publisher<std::optional<double>> currentSecondsPublisher() const {
        return currentSeconds_.publisher();
    }
    std::optional<double> currentSeconds() const { return currentSeconds_.get(); }
    platform::reactive::Publisher<bool> stoppedPublisher() const { return stopped_.publisher(); }
    bool stopped() const { return stopped_.get(); }

    // Ignored while one runs. Ticks every `interval`; when the seconds left reach 0 the
    // completion runs, then `stopped` becomes true.
    void start(double seconds, double interval, std::function<void()> completion);
    // Stops a running countdown without calling its completion.
    void cancel();

  private:
    void tick();

    platform::reactive::Published<std::optional<double>> currentSeconds_;
    platform::reactive::Published<bool> stopped_{true};
    std::unique_ptr<platform::dispatch::Timer> timer_;
    double interval_ = 1.0;
    std::function<void()> completion_;
};

}  // namespace korvane
