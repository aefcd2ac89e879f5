// ctest-label: foundation
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/dispatch/timer.h"
#include "tests/support/temp_home.h"

using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;
using korvane::test::pumpMainUntil;

namespace {

// Runs `check` as a task of `queue` and returns its answer.
bool answerOn(const dispatch::QueuePtr& queue, const std::function<bool()>& check) {
    // The promise lives on the caller's stack and get blocks until the task has set it, so
    // capturing by reference stays valid; on a serial queue this must not be called from one of
    // that queue's own tasks, because the posted task would sit behind the waiting one.
    std::promise<bool> answer;
    queue->async([&] { answer.set_value(check()); });
    return answer.get_future().get();
}

// Runs check on a freshly started thread and joins it, so the answer comes from a thread that
// belongs to no queue.
bool answerOnThread(const std::function<bool()>& check) {
    bool answer = false;
    std::thread([&] { answer = check(); }).join();
    return answer;
}

}  // namespace

// The checker is made inside a task, so it binds to the queue's sequence rather than to a thread;
// the 50 turns give the queue the chance to land on different pool threads.
TEST(SequenceChecker, ASerialQueueIsOneSequenceWhicheverThreadItBorrows) {
    auto queue = dispatch::makeSerialQueue("owner");
    auto other = dispatch::makeSerialQueue("other");
    std::unique_ptr<dispatch::SequenceChecker> checker;
    std::promise<void> made;
    queue->async([&] {
        checker = std::make_unique<dispatch::SequenceChecker>();
        made.set_value();
    });
    // The main thread waits on made, so no task reads checker before it has been set.
    made.get_future().wait();
    // Many turns of the queue, on whatever pool threads it gets, all pass.
    for (int turn = 0; turn < 50; ++turn) {
        EXPECT_TRUE(answerOn(queue, [&] { return checker->isCurrent(); }));
    }
    // Another serial queue, the main thread and the global queue all fail the check.
    EXPECT_FALSE(answerOn(other, [&] { return checker->isCurrent(); }));
    EXPECT_FALSE(checker->isCurrent());  // the main thread
    EXPECT_FALSE(answerOn(dispatch::globalQueue(), [&] { return checker->isCurrent(); }));
}

TEST(SequenceChecker, AThreadOrAConcurrentQueueCountsByThread) {
    dispatch::SequenceChecker onMain;
    EXPECT_TRUE(onMain.isCurrent());
    EXPECT_FALSE(answerOnThread([&] { return onMain.isCurrent(); }));
    // A serial queue's task does not pass for the thread it borrowed, nor the other way.
    auto queue = dispatch::makeSerialQueue("borrower");
    EXPECT_FALSE(answerOn(queue, [&] { return onMain.isCurrent(); }));
    // For a checker made inside a task, the check passes in the task but fails on a thread the
    // task starts; both halves must hold for the answer to be true.
    EXPECT_TRUE(answerOn(queue, [] {
        dispatch::SequenceChecker madeInTask;
        return answerOnThread([&] { return !madeInTask.isCurrent(); }) && madeInTask.isCurrent();
    }));
}

TEST(SequenceChecker, DetachedBindsToItsFirstCallerAndDetachHandsOver) {
    // A Detached checker binds to whichever sequence calls it first, here the worker's task, so
    // the main thread fails afterwards; detach unbinds it, the next call, from the main thread,
    // takes it over, and the worker is then left out.
    dispatch::SequenceChecker checker{dispatch::SequenceChecker::Detached{}};
    auto worker = dispatch::makeSerialQueue("first owner");
    EXPECT_TRUE(answerOn(worker, [&] { return checker.isCurrent(); }));
    EXPECT_FALSE(checker.isCurrent());
    checker.detach();
    EXPECT_TRUE(checker.isCurrent());
    EXPECT_FALSE(answerOn(worker, [&] { return checker.isCurrent(); }));
}

TEST(SequenceChecker, BoundToAQueueBeforeItsFirstTaskPassesOnlyThatQueuesTasks) {
    auto queue = dispatch::makeSerialQueue("state");
    // A checker built from a queue is bound before that queue runs anything, so even the thread
    // that made it fails the check.
    dispatch::SequenceChecker checker(*queue);
    EXPECT_FALSE(checker.isCurrent());  // the making thread is not the queue
    for (int turn = 0; turn < 20; ++turn) {
        EXPECT_TRUE(answerOn(queue, [&] { return checker.isCurrent(); }));
    }
    // Another queue and a plain thread both fail the check.
    EXPECT_FALSE(answerOn(dispatch::makeSerialQueue("other"), [&] { return checker.isCurrent(); }));
    EXPECT_FALSE(answerOnThread([&] { return checker.isCurrent(); }));
}

TEST(SequenceChecker, MainThreadIsTheMainLoops) {
    EXPECT_TRUE(dispatch::isMainThread());
    // On the main thread assertMainThread returns normally; the death test below shows that from a
    // queue's task it stops the process.
    dispatch::assertMainThread();
    EXPECT_FALSE(answerOnThread([] { return dispatch::isMainThread(); }));
    EXPECT_FALSE(answerOn(dispatch::makeSerialQueue("q"), [] { return dispatch::isMainThread(); }));
}

#ifndef NDEBUG
TEST(SequenceCheckerDeathTest, ACallFromTheWrongSequenceStopsTheProcess) {
    // The threadsafe style runs each death statement in a freshly started copy of the test binary
    // instead of a plain fork, because these statements start threads and queues.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The message names both threads; .* matches the thread ids.
    EXPECT_DEATH(
        {
            dispatch::SequenceChecker checker;
            std::thread([&] { checker.assertCurrent(); }).join();
        },
        "called on thread .* but it belongs to thread");
    // The expected message names the queue by the name given to makeSerialQueue, so renaming
    // "worker" means changing the pattern as well.
    EXPECT_DEATH(
        {
            dispatch::main();  // the test's thread is the main thread
            auto queue = dispatch::makeSerialQueue("worker");
            (void)answerOn(queue, [] {
                dispatch::assertMainThread();
                return true;
            });
        },
        "called on queue \"worker\", but it belongs to the main loop's thread");
    // A checker bound to a queue fails when called on the test's thread, and its message names the
    // queue.
    EXPECT_DEATH(
        {
            auto queue = dispatch::makeSerialQueue("encoder");
            dispatch::SequenceChecker checker(*queue);
            checker.assertCurrent();  // the test's thread, not a task of the queue
        },
        "called on thread .* but it belongs to queue \"encoder\"");
}
#else
// Keeping the test registered in an NDEBUG build makes it show up as skipped rather than vanish.
TEST(SequenceCheckerDeathTest, ACallFromTheWrongSequenceStopsTheProcess) {
    GTEST_SKIP() << "built with NDEBUG: sequence checks are compiled out";
}
#endif

// --- bindWeak ---------------------------------------------------------------------------

namespace {

// enable_shared_from_this lets bindWeak start from a raw this and still reach a weak reference to
// the object; selfBound depends on that.
class Counter : public std::enable_shared_from_this<Counter> {
  public:
    void add(int amount) { total += amount; }
    void addScaled(int scale, int amount) { total += scale * amount; }
    // Binding through this needs the object to be owned by a shared_ptr already; the death test
    // below shows that a Counter on the stack stops the process here.
    std::function<void(int)> selfBound() { return platform::bindWeak(this, &Counter::add); }
    int total = 0;
};

class Derived final : public Counter {
  public:
    void twice(int amount) { total += 2 * amount; }
};

}  // namespace

TEST(BindWeak, CallsWhileTheObjectLivesAndDropsTheCallAfterwards) {
    auto counter = std::make_shared<Counter>();
    // plain passes the call's argument straight to add; scaled binds 10 as addScaled's first
    // argument and takes the second from the call.
    std::function<void(int)> plain = platform::bindWeak(counter, &Counter::add);
    std::function<void(int)> scaled = platform::bindWeak(counter, &Counter::addScaled, 10);
    std::function<void(int)> fromInside = counter->selfBound();
    plain(1);
    scaled(2);
    fromInside(3);
    // Worked: plain adds 1, scaled adds 10 × 2 = 20, fromInside adds 3, giving 24.
    EXPECT_EQ(counter->total, 24);
    std::weak_ptr<Counter> watch = counter;
    counter.reset();
    // The callbacks hold only weak references, so dropping the last shared_ptr destroys the
    // counter.
    EXPECT_TRUE(watch.expired());  // the callbacks did not keep it alive
    // After expiry each call is dropped; the check is that calling them does not touch the
    // destroyed object.
    plain(1);
    scaled(1);
    fromInside(1);
}

TEST(BindWeak, ThisOfADerivedClassReachesTheDerivedMethod) {
    auto derived = std::make_shared<Derived>();
    // derived.get() is a Derived*, and the ownership inherited through Counter's
    // enable_shared_from_this still lets the binding reach twice, which Counter lacks.
    auto call = platform::bindWeak(derived.get(), &Derived::twice);
    call(4);
    // 2 × 4 = 8.
    EXPECT_EQ(derived->total, 8);
    derived.reset();
    call(4);  // dropped
}

TEST(BindWeak, AMethodTakingNoneOfTheCallbacksArgumentsIsCalledWithoutThem) {
    struct Tapped : std::enable_shared_from_this<Tapped> {
        void tap() { ++taps; }
        void tapWith(int bound) { taps += bound; }
        int taps = 0;
    };
    auto tapped = std::make_shared<Tapped>();
    // tap takes none of the bool the callback is called with, so bindWeak calls it without any
    // argument.
    std::function<void(bool)> finished = platform::bindWeak(tapped, &Tapped::tap);
    std::function<void(const std::string&, int)> signal =
        platform::bindWeak(tapped.get(), &Tapped::tapWith, 10);
    finished(true);
    signal("ignored", 3);
    // Worked: tap adds 1 and tapWith adds the bound 10; the string and the 3 from signal are not
    // passed on, so the total is 11.
    EXPECT_EQ(tapped->taps, 11);
    tapped.reset();
    finished(false);  // dropped
}

TEST(BindWeakDeathTest, ThisOfAnObjectNoSharedPtrOwnsYetStopsTheProcess) {
    // A control action bound in a constructor: it would never fire, silently.
    EXPECT_DEATH(
        {
            Counter counter;
            (void)counter.selfBound();
        },
        "no shared_ptr owns yet");
}

TEST(BindWeak, ATimerOutlivingItsOwnerCallsNothing) {
    dispatch::ManualTime time;
    auto counter = std::make_shared<Counter>();
    // The timer holds only the weak callback, so resetting counter destroys the object; the timer
    // still fires at 10 ms and the call is dropped.
    auto timer = dispatch::Timer::once(10ms, platform::bindWeak(counter, &Counter::add, 5));
    counter.reset();
    time.advance(10ms);
    EXPECT_FALSE(timer->isValid());  // it fired, into nothing
}

// --- Manual time ------------------------------------------------------------------------

TEST(ManualTime, TimersRunWhenTheTestMovesTheClockEachAtItsDueTime) {
    dispatch::ManualTime time;
    const auto start = time.now();
    std::vector<std::pair<int, dispatch::Duration>> fired;
    // Each entry records a task's id together with how far the main loop's clock had moved when it
    // ran.
    auto at = [&](int id) { fired.push_back({id, dispatch::main().now() - start}); };
    auto repeating = dispatch::Timer::repeating(40ms, [&] { at(0); });
    dispatch::main().asyncAfter(100ms, [&] {
        at(1);
        // Work a due task posts, now or for later within the step, runs in the same step.
        dispatch::main().async([&] { at(2); });
        dispatch::main().asyncAfter(5ms, [&] { at(3); });
    });
    dispatch::main().drain();
    EXPECT_TRUE(fired.empty());
    time.advance(39ms);
    EXPECT_TRUE(fired.empty());
    // Worked: this step reaches 119 ms; the repeater fires at 40 and 80, the 100 ms task at 100,
    // its async task also at 100 and its 5 ms task at 105, and the repeater's turn at 120 lies
    // past the step and is cancelled before it comes.
    time.advance(80ms);
    repeating->cancel();
    using Fired = std::vector<std::pair<int, dispatch::Duration>>;
    EXPECT_EQ(fired, (Fired{{0, 40ms}, {0, 80ms}, {1, 100ms}, {2, 100ms}, {3, 105ms}}));
    // The clock ends at the sum of the steps, 39 + 80 = 119 ms, not at the last deadline reached.
    EXPECT_EQ(time.now() - start, 119ms);
}

TEST(ManualTime, DroppingItLeavesWaitingWorkItsRemainingDelay) {
    bool ran = false;
    {
        dispatch::ManualTime time;
        // When ManualTime goes out of scope, the 10 ms task still has 1 ms left; it is kept and
        // then waits out that 1 ms on the steady clock.
        dispatch::main().asyncAfter(10ms, [&] { ran = true; });
        time.advance(9ms);
    }
    // 1 ms of steady time is left: a real wait now finds it run.
    EXPECT_TRUE(pumpMainUntil([&] { return ran; }));
}
