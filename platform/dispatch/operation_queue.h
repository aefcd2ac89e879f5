#pragma once
// OperationQueue: starts each added operation once it is ready, up to a maximum number at a
// time (1 makes the queue serial), on worker threads of its own. A queue set to background
// priority lowers each of its threads before it starts an operation there; the threads the
// operation makes start lowered too (platform/dispatch/thread_priority.h).

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/operation.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_priority.h"

namespace platform::dispatch {

class OperationQueue {
  public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(std::string name = "operation-queue");
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(const OperationPtr& operation);
    void addOperation(std::function<void()> block);
    void addOperations(const std::vector<OperationPtr>& operations, bool waitUntilFinished);

    // -1: as many as are ready (bounded by the worker threads).
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    // From now on, operations start on threads lowered to `priority`. The queue's threads stay
    // lowered for their life: normal after background changes nothing for them.
    void setThreadPriority(ThreadPriority priority);
    ThreadPriority threadPriority() const;

    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();

    // Operations added and not yet finished, in the order they were added.
    std::vector<OperationPtr> operations() const;
    size_t operationCount() const;
    const std::string& name() const;

    // True while the calling thread runs start() of one of this queue's operations.
    bool isCurrent() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform::dispatch
