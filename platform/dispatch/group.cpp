/*
 * Counts work under way behind one mutex and parks each notify() task until the count falls back
 * to zero, when leave() posts the parked tasks to their queues.
 */
#include "platform/dispatch/group.h"

namespace platform::dispatch {

void DispatchGroup::enter() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void DispatchGroup::leave() {
    std::vector<std::pair<QueuePtr, Task>> ready;
    {
        std::lock_guard lock(mutex_);
        if (count_ == 0) return;
        // Only the step to zero releases the parked tasks, and they are posted after the lock is
        // dropped.
        if (--count_ == 0) ready.swap(waiting_);
    }
    for (auto& [queue, task] : ready) queue->async(std::move(task));
}

void DispatchGroup::notify(QueuePtr queue, Task task) {
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) {
            waiting_.emplace_back(std::move(queue), std::move(task));
            return;
        }
    }
    queue->async(std::move(task));
}

int DispatchGroup::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace platform::dispatch
