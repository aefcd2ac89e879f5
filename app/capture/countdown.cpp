/*
 * Cycles the timer and flash settings and runs the self-timer. start publishes the seconds and
 * starts a repeating timer. Each tick subtracts the interval until nothing would remain; then the
 * completion runs once and the timer is dropped. cancel drops the timer without the completion.
 * stopped_ guards both: a start while running does nothing, and so does a cancel while stopped.
 */
#include "app/capture/countdown.h"

#include <chrono>

#include "platform/dispatch/timer.h"

namespace korvane {

using platform::capture::FlashMode;

TimerButtonMode next(TimerButtonMode mode) {
    switch (mode) {
        case TimerButtonMode::sec10:
            return TimerButtonMode::sec5;
        case TimerButtonMode::sec5:
            return TimerButtonMode::off;
        case TimerButtonMode::off:
            return TimerButtonMode::sec10;
    }
    return TimerButtonMode::off;
}

double seconds(TimerButtonMode mode) {
    switch (mode) {
        case TimerButtonMode::sec10:
            return 10;
        case TimerButtonMode::sec5:
            return 5;
        case TimerButtonMode::off:
            return 0;
    }
    return 0;
}

std::string_view imageName(TimerButtonMode mode) {
    switch (mode) {
        case TimerButtonMode::sec10:
            return "picTimer10s";
        case TimerButtonMode::sec5:
            return "picTimer5s";
        case TimerButtonMode::off:
            return "picTimerOff";
    }
    return "picTimerOff";
}

FlashMode nextFlashMode(FlashMode mode) {
    switch (mode) {
        case FlashMode::off:
            return FlashMode::automatic;
        case FlashMode::automatic:
            return FlashMode::on;
        case FlashMode::on:
            return FlashMode::off;
    }
    return FlashMode::off;
}

std::string_view flashImageName(FlashMode mode) {
    switch (mode) {
        case FlashMode::automatic:
            return "picFlashAuto";
        case FlashMode::on:
            return "picFlashOn";
        case FlashMode::off:
            return "picFlashOff";
    }
    return "picFlashOff";
}

Countdown::Countdown() = default;
Countdown::~Countdown() = default;

void Countdown::start(double seconds, double interval, std::function<void()> completion) {
    if (!stopped_.get()) return;
    interval_ = interval;
    completion_ = std::move(completion);
    stopped_.set(false);
    currentSeconds_.set(seconds);
    // The timer dies with the countdown, so a tick never finds it gone.
    timer_ = platform::dispatch::Timer::repeating(
        std::chrono::duration_cast<platform::dispatch::Duration>(
            std::chrono::duration<double>(interval)),
        [this] { tick(); });
}

// With 5 seconds and an interval of 1, the ticks publish 4, 3, 2 and 1. The fifth tick finds 1 - 1
// = 0, which is not above 0, so it completes and 1 stays published.
void Countdown::tick() {
    const auto current = currentSeconds_.get();
    if (current) {
        const double remaining = *current - interval_;
        if (remaining > 0) {
            currentSeconds_.set(remaining);
            return;
        }
    }
    // The completion is moved out and the member cleared before it runs, so it runs only once.
    // stopped_ is still false during the call, so a start from inside the completion is ignored.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion();
    if (timer_) timer_->cancel();
    timer_.reset();
    stopped_.set(true);
}

void Countdown::cancel() {
    if (stopped_.get()) return;
    completion_ = nullptr;
    if (timer_) timer_->cancel();
    timer_.reset();
    stopped_.set(true);
}

}  // namespace korvane
