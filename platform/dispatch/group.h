#pragma once
// DispatchGroup: counts pieces of work under way (enter before, leave after) and runs the
// tasks given to notify() on their queues once the count is back at zero.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/queue.h"

namespace platform::dispatch {

class DispatchGroup {
  public:
    void enter();
    // Leaving more often than entering is a programming error and is ignored.
    void leave();
    // Runs `task` on `queue` once the group is empty: at once when it is empty now.
    void notify(QueuePtr queue, Task task);
    int count() const;

  private:
    mutable std::mutex mutex_;
    int count_ = 0;
    std::vector<std::pair<QueuePtr, Task>> waiting_;
};

}  // namespace platform::dispatch
