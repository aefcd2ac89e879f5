// ctest-label: foundation
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/operation_queue.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "tests/support/temp_home.h"

using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;
using korvane::test::pumpMainUntil;

// The test's own thread is the main loop's thread, so pumpMainUntil runs the five tasks right
// here; order and ranOn are only ever touched by this one thread, which is why they need no lock.
TEST(MainLoop, RunsPostedTasksInOrderOnTheMainThread) {
    std::vector<int> order;
    std::thread::id ranOn;
    for (int i = 0; i < 5; ++i) {
        dispatch::main().async([&, i] {
            order.push_back(i);
            ranOn = std::this_thread::get_id();
        });
    }
    // ASSERT rather than EXPECT: if the tasks never ran, the checks below would read a short
    // vector.
    ASSERT_TRUE(pumpMainUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // ranOn keeps the thread of the last task to run, so this checks the thread and the posting
    // order holds.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(dispatch::main().isCurrent());
}

TEST(MainLoop, WorkFromOtherThreadsHopsBack) {
    std::atomic<bool> onMain{false};
    std::atomic<bool> done{false};
    // The outer task runs on a pool thread of the global queue and posts back to the main loop
    // from there; the inner task is what records whether it landed on the main thread.
    dispatch::globalQueue()->async([&] {
        dispatch::main().async([&] {
            onMain = dispatch::main().isCurrent();
            done = true;
        });
    });
    ASSERT_TRUE(pumpMainUntil([&] { return done.load(); }));
    EXPECT_TRUE(onMain);
}

TEST(MainLoop, RunUntilGivesUpAtTheTimeout) {
    auto started = dispatch::Clock::now();
    // With a predicate that never holds, runUntil can only return false, and the check below
    // requires at least the 30 ms to have passed first, so an early return fails too.
    EXPECT_FALSE(dispatch::main().runUntil([] { return false; }, 30ms));
    EXPECT_GE(dispatch::Clock::now() - started, 30ms);
}

TEST(MainLoop, DelayedTasksRunInDeadlineOrder) {
    // Under ManualTime the main loop's clock moves only through advance, and each advance runs
    // what falls due, so the deadlines here depend on the steps below, not on the wall clock.
    dispatch::ManualTime time;
    std::vector<int> order;
    dispatch::main().asyncAfter(30ms, [&] { order.push_back(2); });
    dispatch::main().asyncAfter(10ms, [&] { order.push_back(1); });
    dispatch::main().async([&] { order.push_back(0); });
    // drain runs only what is due now: the plain async task runs, and both delayed tasks wait.
    dispatch::main().drain();
    EXPECT_EQ(order, (std::vector<int>{0}));
    // Worked: after 29 ms the 10 ms task is overdue and runs, while the 30 ms task still has 1 ms
    // left; the next 1 ms step lands exactly on its deadline and it runs, so a deadline equal to
    // now counts as due.
    time.advance(29ms);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    time.advance(1ms);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Each task raises running on entry and folds that into maxRunning; if two tasks ever overlapped,
// maxRunning would reach 2.
TEST(SerialQueue, RunsOneTaskAtATimeInOrder) {
    auto queue = dispatch::makeSerialQueue("serial");
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::mutex mutex;
    std::vector<int> order;
    for (int i = 0; i < 50; ++i) {
        queue->async([&, i] {
            int now = ++running;
            int seen = maxRunning.load();
            // compare_exchange_weak reloads seen when it fails, so the loop ends once maxRunning
            // is at least now, also when another task raised it meanwhile.
            while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(100us);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
        });
    }
    // The queue runs in order, so an empty sync task returns only after all 50 tasks posted before
    // it, which makes it a barrier.
    queue->sync([] {});
    EXPECT_EQ(maxRunning.load(), 1);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, KnowsWhenItIsCurrentAndSyncFromItselfRunsInline) {
    auto queue = dispatch::makeSerialQueue("self");
    bool inside = false;
    bool nestedRan = false;
    // A nested sync onto the same queue from inside its own task runs inline; if it queued behind
    // the outer task instead, the outer one would wait for it forever.
    queue->sync([&] {
        inside = queue->isCurrent();
        queue->sync([&] { nestedRan = true; });
    });
    EXPECT_TRUE(inside);
    EXPECT_TRUE(nestedRan);
    // Once sync has returned, the caller is back on its own thread, which is not the queue.
    EXPECT_FALSE(queue->isCurrent());
}

TEST(ConcurrentQueue, RunsTasksAtTheSameTime) {
    // The width of 4 matches the four tasks: with fewer threads, the spinning tasks would hold
    // every one of them and arrived would stop short.
    auto queue = dispatch::makeConcurrentQueue("concurrent", 4);
    std::atomic<int> arrived{0};
    std::atomic<bool> release{false};
    std::atomic<int> finished{0};
    for (int i = 0; i < 4; ++i) {
        queue->async([&] {
            ++arrived;
            while (!release) std::this_thread::sleep_for(1ms);
            ++finished;
        });
    }
    // All four can only arrive together if they run in parallel.
    ASSERT_TRUE(pumpMainUntil([&] { return arrived == 4; }));
    release = true;
    // The test waits for finished so the tasks stop reading the captured locals before those go
    // out of scope.
    ASSERT_TRUE(pumpMainUntil([&] { return finished == 4; }));
}

// A program's end waits for the work of every queue but the main loop, whichever queue it
// is on: a task that has not started yet or runs holds the wait, the queue's own threads or
// not, and the wait ends once the last task has returned.
TEST(QueuedWork, AProgramsEndWaitsForATaskOfAnyQueue) {
    // Each case is one way of posting a task; the queues are captured inside the lambdas, so they
    // live as long as the cases array.
    const struct {
        const char* queue;
        std::function<void(dispatch::Task)> post;
    } cases[] = {
        {"global", [](dispatch::Task task) { dispatch::globalQueue()->async(std::move(task)); }},
        {"serial", [queue = dispatch::makeSerialQueue("serial")](
                       dispatch::Task task) { queue->async(std::move(task)); }},
        {"concurrent of its own", [queue = dispatch::makeConcurrentQueue("own", 1)](
                                      dispatch::Task task) { queue->async(std::move(task)); }},
        {"operation queue", [queue = std::make_shared<dispatch::OperationQueue>("operations")](
                                dispatch::Task task) { queue->addOperation(std::move(task)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue);
        // A zero timeout only asks whether any queued work is left right now, so each case starts
        // from none.
        ASSERT_TRUE(dispatch::waitUntilQueuedWorkEnds(std::chrono::seconds(0)));
        std::atomic<bool> release{false};
        std::atomic<int> ran{0};
        // The second task waits behind the first on the serial queue and on the queue of one
        // thread.
        for (int task = 0; task < 2; ++task) {
            c.post([&] {
                while (!release) std::this_thread::sleep_for(1ms);
                ++ran;
            });
        }
        // Both tasks still spin on release, so the wait must give up after 5 ms and return false.
        EXPECT_FALSE(dispatch::waitUntilQueuedWorkEnds(5ms));
        release = true;
        ASSERT_TRUE(pumpMainUntil([&] { return ran == 2; }));
        // The operation queue's bookkeeping after its last operation runs on its thread too.
        ASSERT_TRUE(pumpMainUntil([] { return dispatch::waitUntilQueuedWorkEnds(0ms); }));
    }
}

TEST(Queue, AsyncAfterWaitsAtLeastTheDelay) {
    auto queue = dispatch::makeSerialQueue("delayed");
    auto posted = dispatch::Clock::now();
    std::atomic<bool> ran{false};
    dispatch::Clock::time_point ranAt;
    // The task runs on the serial queue, not on the main loop; pumping the main loop just bounds
    // the wait, and ran is atomic for that reason.
    queue->asyncAfter(20ms, [&] {
        ranAt = dispatch::Clock::now();
        ran = true;
    });
    ASSERT_TRUE(pumpMainUntil([&] { return ran.load(); }));
    // Only a lower bound is checked; how late the task runs is left open.
    EXPECT_GE(ranAt - posted, 20ms);
}

TEST(Timer, OneShotFiresOnceAndRepeatingUntilCancelled) {
    dispatch::ManualTime time;
    int once = 0;
    int repeats = 0;
    auto single = dispatch::Timer::once(5ms, [&] { ++once; });
    std::unique_ptr<dispatch::Timer> repeating;
    // Worked: the 2 ms repeater fires at 2 and 4 ms inside the first step, while the 5 ms one-shot
    // has not fired yet; the 1 s step then brings the one-shot at 5 ms and the third repeat at 6
    // ms, which cancels the repeater.
    repeating = dispatch::Timer::repeating(2ms, [&] {
        // repeating is assigned before any time moves, so the callback finds it set when it
        // cancels its own timer.
        if (++repeats == 3) repeating->cancel();
    });
    time.advance(4ms);
    EXPECT_EQ(once, 0);
    EXPECT_EQ(repeats, 2);
    time.advance(1s);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeats, 3);
    // Both timers end invalid: the repeater because it was cancelled, the one-shot because it
    // fired.
    EXPECT_FALSE(repeating->isValid());
    EXPECT_FALSE(single->isValid());
}

TEST(Timer, DestroyedTimerNeverFires) {
    dispatch::ManualTime time;
    int fired = 0;
    {
        // The timer is destroyed before time moves, and advancing 1 s past its deadline shows that
        // destroying a timer keeps it from ever firing.
        auto timer = dispatch::Timer::once(1ms, [&] { ++fired; });
    }
    time.advance(1s);
    EXPECT_EQ(fired, 0);
}
