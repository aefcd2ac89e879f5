#include "platform/dispatch/main_loop.h"

#include <algorithm>

namespace platform::dispatch {

MainLoop::MainLoop() : Queue("main"), threadId_(std::this_thread::get_id()) {}

void MainLoop::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void MainLoop::asyncAfter(Duration delay, Task task) {
    {
        std::lock_guard lock(mutex_);
        delayed_.emplace(Clock::now() + delay, std::move(task));
    }
    wake_.notify_all();
}

bool MainLoop::isCurrent() const {
    return std::this_thread::get_id() == threadId_;
}

void MainLoop::moveDueTimers(Clock::time_point now) {
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
        tasks_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
    }
}

// Runs the next due task, if any, with the lock released while it runs.
bool MainLoop::runOne(std::unique_lock<std::mutex>& lock) {
    moveDueTimers(Clock::now());
    if (tasks_.empty()) return false;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    return true;
}

void MainLoop::run() {
    std::unique_lock lock(mutex_);
    stopRequested_ = false;
    while (!stopRequested_) {
        if (runOne(lock)) continue;
        if (delayed_.empty()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, delayed_.begin()->first);
        }
    }
    stopRequested_ = false;
}

void MainLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

bool MainLoop::runUntil(const std::function<bool()>& done, Duration timeout) {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        lock.unlock();
        if (done()) return true;
        lock.lock();
        if (runOne(lock)) continue;
        // `done` may turn true through other threads without posting here: look again soon.
        auto wakeAt = std::min(deadline, Clock::now() + std::chrono::milliseconds(2));
        if (!delayed_.empty() && delayed_.begin()->first < wakeAt) wakeAt = delayed_.begin()->first;
        if (Clock::now() >= deadline) {
            lock.unlock();
            return done();
        }
        wake_.wait_until(lock, wakeAt);
    }
}

void MainLoop::runFor(Duration duration) {
    runUntil([] { return false; }, duration);
}

size_t MainLoop::drain() {
    size_t count = 0;
    std::unique_lock lock(mutex_);
    while (runOne(lock)) ++count;
    return count;
}

MainLoop& main() {
    static auto* loop = new std::shared_ptr<MainLoop>(std::make_shared<MainLoop>());
    return **loop;
}

QueuePtr mainQueue() {
    return std::static_pointer_cast<Queue>(main().shared_from_this());
}

}  // namespace platform::dispatch
