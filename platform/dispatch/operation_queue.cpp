/*
 * Runs shared operations on a concurrent worker queue while keeping each one's entry until it
 * reports finished, and limits how many run at once. All state sits in a shared State so that
 * worker tasks can hold it weakly. add() records an entry and then observes the operation. Changes
 * to the ready and finished keys call schedule() and finished(). schedule() marks ready entries as
 * started under the mutex and then hands them to the workers outside it. finished() removes the
 * entry and frees a running slot, which lets schedule() start the next one.
 */
#include "platform/dispatch/operation_queue.h"

#include <algorithm>
#include <list>
#include <thread>

#include "platform/base/bind_weak.h"

namespace platform::dispatch {

// Entries are kept in the order they were added, and each running operation is counted in
// `running`; every change to either happens under `mutex`.
struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
    struct Entry {
        OperationPtr operation;
        Cancellable observation;
        // Set once schedule() takes the entry, so finished() decrements `running` only for
        // operations that were actually counted.
        bool started = false;
    };

    std::string name;
    QueuePtr workers;
    mutable std::mutex mutex;
    std::condition_variable emptied;
    std::list<Entry> entries;
    // A negative value means there is no limit of its own, and 0 lets nothing start.
    int maxConcurrent = kDefaultMaxConcurrentOperationCount;
    int running = 0;
    ThreadPriority priority = ThreadPriority::normal;

    void add(const OperationPtr& operation) {
        Operation* raw = operation.get();
        {
            std::lock_guard lock(mutex);
            entries.push_back(Entry{operation, Cancellable(), false});
        }
        // Observe outside the lock: an observer may fire at once on another thread.
        Cancellable observation = operation->observe(bindWeak(this, &State::operationChanged, raw));
        {
            std::lock_guard lock(mutex);
            // An entry is found by its raw pointer, so the same operation added twice matches its
            // first entry.
            auto it = std::find_if(entries.begin(), entries.end(), [raw](const Entry& entry) {
                return entry.operation.get() == raw;
            });
            // If finished() removed the entry in the meantime, the observation is not stored and
            // is dropped at the end of this scope.
            if (it != entries.end()) it->observation = std::move(observation);
        }
        // This catches an operation that finished before the observer was attached, whose change
        // would otherwise go unseen. A second finished() call finds no entry and returns.
        if (operation->isFinished()) finished(raw);
        schedule();
    }

    void operationChanged(Operation* raw, const std::string& key, Operation::Change change) {
        // Only the after-change notification counts, so the finished or ready state has already
        // been set when it is read.
        if (change != Operation::Change::did) return;
        if (key == Operation::kIsFinished) {
            finished(raw);
        } else if (key == Operation::kIsReady) {
            schedule();
        }
    }

    void finished(Operation* raw) {
        // Notifications can come for an operation that is not yet finished, so the state is read
        // again here.
        if (!raw->isFinished()) return;
        // Both are moved out under the lock and released when the function ends, so their
        // destructors run after the mutex is unlocked.
        Cancellable observation;
        OperationPtr keepAlive;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(entries.begin(), entries.end(), [raw](const Entry& entry) {
                return entry.operation.get() == raw;
            });
            if (it == entries.end()) return;
            if (it->started) --running;
            observation = std::move(it->observation);
            keepAlive = std::move(it->operation);
            entries.erase(it);
            // This wakes waitUntilAllOperationsAreFinished() as soon as the last entry goes.
            if (entries.empty()) emptied.notify_all();
        }
        schedule();
    }

    // Entries are scanned in order of addition and the loop stops at the limit. For example, with
    // a limit of 2 and three ready entries, the first two start and running becomes 2. The third
    // waits until finished() drops running to 1 and calls schedule() again.
    void schedule() {
        std::vector<OperationPtr> toStart;
        ThreadPriority threads;
        {
            std::lock_guard lock(mutex);
            // The priority is copied under the lock so that every task started by this pass lowers
            // its thread alike.
            threads = priority;
            for (auto& entry : entries) {
                if (maxConcurrent >= 0 && running >= maxConcurrent) break;
                if (entry.started) continue;
                // An entry that is not ready is skipped, which lets later ready entries start
                // before it.
                if (!entry.operation->isReady()) continue;
                entry.started = true;
                ++running;
                toStart.push_back(entry.operation);
            }
        }
        for (auto& operation : toStart) {
            // The task holds State only weakly, so a queued task does not keep the queue's state
            // alive.
            std::weak_ptr<State> weak = weak_from_this();
            workers->async([operation, weak, threads] {
                // This marks the worker thread as running this queue, so isCurrent() answers true
                // during start().
                CurrentOperationQueue scope(weak);
                (void)lowerCurrentThread(threads);
                if (operation->isFinished()) {
                    // Finished before it could start (an asynchronous operation cancelled while
                    // waiting): nothing left to run.
                    if (auto self = weak.lock()) self->finished(operation.get());
                    return;
                }
                operation->start();
            });
        }
    }

    struct CurrentOperationQueue {
        // The previous value is saved so that nested scopes restore it. If State is already gone,
        // current becomes null.
        explicit CurrentOperationQueue(std::weak_ptr<State> state) : previous(current) {
            current = state.lock().get();
        }
        ~CurrentOperationQueue() { current = previous; }
        State* previous;
        static thread_local State* current;
    };
};

thread_local OperationQueue::State* OperationQueue::State::CurrentOperationQueue::current = nullptr;

OperationQueue::OperationQueue(std::string name) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    // The 64 worker threads bound how many operations can run even when there is no limit.
    state_->workers = makeConcurrentQueue(state_->name, 64);
}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(const OperationPtr& operation) {
    if (operation) state_->add(operation);
}

void OperationQueue::addOperation(std::function<void()> block) {
    addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

void OperationQueue::addOperations(const std::vector<OperationPtr>& operations,
                                   bool waitUntilFinished) {
    for (auto& operation : operations) addOperation(operation);
    if (waitUntilFinished) {
        for (auto& operation : operations) operation->waitUntilFinished();
    }
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard lock(state_->mutex);
        state_->maxConcurrent = count;
    }
    state_->schedule();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

void OperationQueue::setThreadPriority(ThreadPriority priority) {
    std::lock_guard lock(state_->mutex);
    state_->priority = priority;
}

ThreadPriority OperationQueue::threadPriority() const {
    std::lock_guard lock(state_->mutex);
    return state_->priority;
}

void OperationQueue::cancelAllOperations() {
    // Cancelling works on a snapshot, so cancel() runs without the mutex, because a cancel that
    // finishes an operation calls back into finished().
    for (auto& operation : operations()) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(state_->mutex);
    while (!state_->entries.empty()) state_->emptied.wait_for(lock, std::chrono::milliseconds(10));
}

std::vector<OperationPtr> OperationQueue::operations() const {
    std::lock_guard lock(state_->mutex);
    std::vector<OperationPtr> result;
    for (auto& entry : state_->entries) result.push_back(entry.operation);
    return result;
}

size_t OperationQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

const std::string& OperationQueue::name() const {
    return state_->name;
}

// The check compares the thread-local marker set by the worker task, so it is true only inside
// that task's call to start().
bool OperationQueue::isCurrent() const {
    return State::CurrentOperationQueue::current == state_.get();
}

}  // namespace platform::dispatch
