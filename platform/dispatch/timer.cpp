/*
 * Runs a task once or repeatedly on a queue, by default the main queue, through asyncAfter(). The
 * pending task holds the shared State only weakly and checks a cancelled flag before it runs.
 * Destroying or cancelling the Timer therefore stops any further firing.
 */
#include "platform/dispatch/timer.h"

#include "platform/dispatch/main_loop.h"

namespace platform::dispatch {

struct Timer::State {
    Duration interval;
    bool repeats = false;
    Task task;
    QueuePtr queue;
    std::atomic<bool> cancelled{false};
};

Timer::Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}

Timer::~Timer() {
    cancel();
}

void Timer::arm(const std::shared_ptr<State>& state) {
    std::weak_ptr<State> weak = state;
    // A repeating timer re-arms only after its task returns, so the gaps add up. For example, an
    // interval of 100 ms with a 30 ms task fires about every 130 ms.
    state->queue->asyncAfter(state->interval, [weak] {
        auto state = weak.lock();
        if (!state || state->cancelled) return;
        // A one-shot timer is marked cancelled before it runs, so isValid() is false from the
        // moment it fires.
        if (!state->repeats) state->cancelled = true;
        state->task();
        if (state->repeats && !state->cancelled) arm(state);
    });
}

std::unique_ptr<Timer> Timer::once(Duration delay, Task task, QueuePtr queue) {
    auto state = std::make_shared<State>();
    state->interval = delay;
    state->task = std::move(task);
    state->queue = queue ? std::move(queue) : mainQueue();
    arm(state);
    // The pending task has only a weak reference, so this Timer is the sole owner of the state.
    return std::unique_ptr<Timer>(new Timer(state));
}

std::unique_ptr<Timer> Timer::repeating(Duration interval, Task task, QueuePtr queue) {
    auto state = std::make_shared<State>();
    state->interval = interval;
    state->repeats = true;
    state->task = std::move(task);
    state->queue = queue ? std::move(queue) : mainQueue();
    arm(state);
    return std::unique_ptr<Timer>(new Timer(state));
}

void Timer::cancel() {
    state_->cancelled = true;
}

bool Timer::isValid() const {
    return !state_->cancelled;
}

}  // namespace platform::dispatch
