#pragma once
// Dispatch queues: where work runs. Every piece of code that hops threads names the
// queue at the call site: `queue->async(...)`, `dispatch::main().async(...)`.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform::dispatch {

using Task = std::function<void()>;
using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;

class Queue : public std::enable_shared_from_this<Queue> {
  public:
    explicit Queue(std::string label) : label_(std::move(label)) {}
    virtual ~Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Runs the task later on this queue; never inline.
    virtual void async(Task task) = 0;
    // Runs the task on this queue once the delay has passed.
    virtual void asyncAfter(Duration delay, Task task);
    // True while the calling thread runs a task of this queue.
    virtual bool isCurrent() const = 0;
    // Runs the task on this queue and waits for it. Called from the queue itself it runs
    // inline instead of deadlocking.
    void sync(const Task& task);

    const std::string& label() const { return label_; }

  private:
    std::string label_;
};

using QueuePtr = std::shared_ptr<Queue>;

// One task at a time, in the order they were added.
QueuePtr makeSerialQueue(std::string label);
// Up to maxThreads tasks at a time; threads are made on demand and leave when idle.
QueuePtr makeConcurrentQueue(std::string label, size_t maxThreads = 64);
// The process-wide concurrent queue for work that has no queue of its own.
QueuePtr globalQueue();
// Waits, at most `timeout`, until no queue but the main loop runs a task or holds one: the
// global queue, the serial queues (which borrow its threads) and every concurrent queue, an
// operation queue's too. Delayed tasks count once they are due. True when it got there. A
// program that ends waits for its work this way, so no task meets exit-time destructors.
bool waitUntilQueuedWorkEnds(Duration timeout);

// The queue whose task the calling thread is running, or none.
Queue* currentQueue();
// The serial queue whose task the calling thread is running, or none (see SequenceChecker).
const Queue* currentSerialQueue();

}  // namespace platform::dispatch
