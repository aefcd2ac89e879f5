/*
 * Observers live in a vector inside a shared block, which cancel handles and queued deliveries
 * reach only through weak pointers, so they do nothing once the centre is gone. post() copies the
 * matching entries under the lock and calls them after releasing it, either directly or through
 * the entry's queue.
 */
#include "platform/dispatch/notification_center.h"

#include <algorithm>

namespace platform::dispatch {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed, so observers can still be removed during static teardown.
    static auto* center = new NotificationCenter();
    return *center;
}

Cancellable NotificationCenter::addObserver(std::string name, Handler handler, QueuePtr queue) {
    std::lock_guard lock(shared_->mutex);
    // Ids are not reused, so a cancel handle removes only its own entry, even after others were
    // removed.
    int id = shared_->nextId++;
    shared_->entries.push_back(Entry{
        id, std::move(name), std::make_shared<Handler>(std::move(handler)), std::move(queue)});
    std::weak_ptr<Shared> weak = shared_;
    return Cancellable([weak, id] {
        if (auto shared = weak.lock()) {
            std::lock_guard lock(shared->mutex);
            std::erase_if(shared->entries, [id](const Entry& entry) { return entry.id == id; });
        }
    });
}

void NotificationCenter::post(Notification notification) {
    std::vector<Entry> targets;
    {
        std::lock_guard lock(shared_->mutex);
        for (auto& entry : shared_->entries) {
            // Handlers run on copies after the lock is released, so they may add or remove
            // observers or post again without blocking on the mutex.
            if (entry.name == notification.name) targets.push_back(entry);
        }
    }
    // All queued deliveries share one immutable copy of the notification.
    auto shared = std::make_shared<const Notification>(std::move(notification));
    std::weak_ptr<Shared> weakCenter = shared_;
    for (auto& entry : targets) {
        if (!entry.queue) {
            (*entry.handler)(*shared);
            continue;
        }
        // A handler removed before its queue gets to it is not called.
        entry.queue->async([weakCenter, id = entry.id, handler = entry.handler, shared] {
            auto center = weakCenter.lock();
            if (!center) return;
            {
                std::lock_guard lock(center->mutex);
                // Presence is checked under the lock, but the handler itself runs after the lock
                // is released.
                bool present = std::any_of(center->entries.begin(), center->entries.end(),
                                           [id](const Entry& e) { return e.id == id; });
                if (!present) return;
            }
            (*handler)(*shared);
        });
    }
}

size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(shared_->mutex);
    return std::count_if(shared_->entries.begin(), shared_->entries.end(),
                         [&](const Entry& entry) { return entry.name == name; });
}

}  // namespace platform::dispatch
