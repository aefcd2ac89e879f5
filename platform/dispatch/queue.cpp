#include "platform/dispatch/queue.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace platform::dispatch {

namespace {

thread_local Queue* tlsCurrentQueue = nullptr;
// The serial queue whose task runs here; none inside a concurrent queue's task, even one
// that a serial queue's task waits for.
thread_local const Queue* tlsCurrentSerialQueue = nullptr;

// Marks the calling thread as running a task of `queue` for the scope's life.
class CurrentQueueScope {
  public:
    CurrentQueueScope(Queue* queue, bool serial)
        : previous_(tlsCurrentQueue), previousSerial_(tlsCurrentSerialQueue) {
        tlsCurrentQueue = queue;
        tlsCurrentSerialQueue = serial ? queue : nullptr;
    }
    ~CurrentQueueScope() {
        tlsCurrentQueue = previous_;
        tlsCurrentSerialQueue = previousSerial_;
    }

  private:
    Queue* previous_;
    const Queue* previousSerial_;
};

// Delayed work for every queue but the main loop, which keeps its own timers: one thread
// that hands each task to its queue when due. Never destroyed, so late timers at exit are safe.
class Scheduler {
  public:
    static Scheduler& shared() {
        static auto* scheduler = new Scheduler();
        return *scheduler;
    }

    void schedule(Clock::time_point when, std::weak_ptr<Queue> queue, Task task) {
        {
            std::lock_guard lock(mutex_);
            pending_.emplace(when, Entry{std::move(queue), std::move(task)});
            if (!started_) {
                started_ = true;
                std::thread([this] { loop(); }).detach();
            }
        }
        wake_.notify_one();
    }

  private:
    struct Entry {
        std::weak_ptr<Queue> queue;
        Task task;
    };

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (pending_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto next = pending_.begin();
            if (next->first > Clock::now()) {
                wake_.wait_until(lock, next->first);
                continue;
            }
            Entry entry = std::move(next->second);
            pending_.erase(next);
            lock.unlock();
            if (auto queue = entry.queue.lock()) queue->async(std::move(entry.task));
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, Entry> pending_;
    bool started_ = false;
};

// The tasks of every concurrent queue (the global one, the operation queues', the HTTP
// client's) that wait or run, process-wide: a program's end waits until there are none, so no
// task meets exit-time destructors, whichever queue runs it. Serial queues run their tasks
// inside a task of the global queue, so theirs count too. Never destroyed: a task may end
// after main has returned.
class QueuedWork {
  public:
    static QueuedWork& shared() {
        static auto* work = new QueuedWork();
        return *work;
    }

    void added() {
        std::lock_guard lock(mutex_);
        ++count_;
    }

    void ended() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0) none_.notify_all();
    }

    bool waitUntilNone(Duration timeout) {
        std::unique_lock lock(mutex_);
        return none_.wait_for(lock, timeout, [&] { return count_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable none_;
    size_t count_ = 0;
};

// Threads made on demand up to a limit; idle ones leave after a while. The state is shared
// with the threads, so dropping the queue lets running work finish on its own.
class ConcurrentQueue final : public Queue {
  public:
    ConcurrentQueue(std::string label, size_t maxThreads)
        : Queue(std::move(label)), state_(std::make_shared<State>()) {
        state_->maxThreads = maxThreads == 0 ? 1 : maxThreads;
        state_->owner = this;
    }

    void async(Task task) override {
        QueuedWork::shared().added();
        std::unique_lock lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
        // An idle thread counts as idle until it has woken and taken its task, so each waiting
        // task beyond the idle threads needs a thread of its own: woken threads may all block
        // in their tasks (one waiting for another task of this queue, say).
        if (state_->tasks.size() > state_->idle && state_->threads < state_->maxThreads) {
            ++state_->threads;
            std::thread([state = state_] { work(state); }).detach();
        }
        const bool wake = state_->idle > 0;
        lock.unlock();
        if (wake) state_->wake.notify_one();
    }

    bool isCurrent() const override { return tlsCurrentQueue == this; }

    ~ConcurrentQueue() override {
        std::lock_guard lock(state_->mutex);
        state_->owner = nullptr;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> tasks;
        size_t threads = 0;
        size_t idle = 0;
        size_t maxThreads = 1;
        Queue* owner = nullptr;
    };

    static void work(std::shared_ptr<State> state) {
        std::unique_lock lock(state->mutex);
        for (;;) {
            if (state->tasks.empty()) {
                ++state->idle;
                bool woke = state->wake.wait_for(lock, std::chrono::seconds(5),
                                                 [&] { return !state->tasks.empty(); });
                --state->idle;
                if (!woke) {
                    --state->threads;
                    return;
                }
            }
            Task task = std::move(state->tasks.front());
            state->tasks.pop_front();
            Queue* owner = state->owner;
            lock.unlock();
            {
                CurrentQueueScope scope(owner, false);
                task();
            }
            task = nullptr;  // release captures outside the lock
            QueuedWork::shared().ended();
            lock.lock();
        }
    }

    std::shared_ptr<State> state_;
};

// A serial queue drains its tasks one at a time on the global pool, like a sequence
// that borrows a worker thread while it has work.
class SerialQueue final : public Queue {
  public:
    explicit SerialQueue(std::string label) : Queue(std::move(label)) {}

    void async(Task task) override {
        bool startDrain = false;
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            if (!draining_) {
                draining_ = true;
                startDrain = true;
            }
        }
        if (startDrain) {
            auto self = std::static_pointer_cast<SerialQueue>(Queue::shared_from_this());
            globalQueue()->async([self] { self->drain(); });
        }
    }

    bool isCurrent() const override { return tlsCurrentQueue == this; }

  private:
    void drain() {
        CurrentQueueScope scope(this, true);
        for (;;) {
            Task task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) {
                    draining_ = false;
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool draining_ = false;
};

}  // namespace

void Queue::asyncAfter(Duration delay, Task task) {
    Scheduler::shared().schedule(Clock::now() + delay, weak_from_this(), std::move(task));
}

void Queue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    async([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

QueuePtr makeSerialQueue(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

QueuePtr makeConcurrentQueue(std::string label, size_t maxThreads) {
    return std::make_shared<ConcurrentQueue>(std::move(label), maxThreads);
}

QueuePtr globalQueue() {
    static QueuePtr* queue = new QueuePtr(makeConcurrentQueue("global", 128));
    return *queue;
}

bool waitUntilQueuedWorkEnds(Duration timeout) {
    return QueuedWork::shared().waitUntilNone(timeout);
}

Queue* currentQueue() {
    return tlsCurrentQueue;
}

const Queue* currentSerialQueue() {
    return tlsCurrentSerialQueue;
}

}  // namespace platform::dispatch
