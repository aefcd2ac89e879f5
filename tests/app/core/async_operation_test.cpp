// ctest-label: foundation
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/operations/async_operation.h"
#include "app/core/operations/output_operation.h"
#include "app/core/operations/progress_operation.h"
#include "platform/dispatch/operation_queue.h"

namespace korvane {
namespace {

// Captures the operation lines and drives the operations' clock.
class OperationLines : public ::testing::Test {
  protected:
    // Sends every operation line into lines_ and every clock read to clock_. Tests can then set
    // the time and compare exact lines. The lock is there because queue threads may write lines
    // while the test reads them.
    void SetUp() override {
        AsyncOperation::setLineOutput([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
        AsyncOperation::setClock([this] { return clock_.load(); });
    }
    // Resetting both hooks here is what lets the fixture's members be destroyed. The
    // OperationHooks tests check that once a setter returns, the hook it replaced runs on no
    // thread.
    void TearDown() override {
        AsyncOperation::setLineOutput(nullptr);
        AsyncOperation::setClock(nullptr);
    }
    // Returns a copy taken under the lock, so callers iterate without holding the mutex.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Starts at 1000.0. Intervals in the expected lines are differences from it, for example
    // 1001.5 − 1000 = 1.5. It is atomic because worker threads read it.
    std::atomic<double> clock_{1000.0};
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Finishes inside main() with the kind it was given.
class ImmediateOperation : public AsyncOperation {
  public:
    // finish() runs inside main(), so start() returns with the operation already finished.
    explicit ImmediateOperation(FinishedType result) : result_(std::move(result)) {}
    void main() override {
        ++mainRuns;
        finish(result_);
    }
    // Atomic because a queue may call main() on another thread while the test reads the count.
    std::atomic<int> mainRuns{0};

  private:
    FinishedType result_;
};

// Stays executing until the test finishes it.
class PendingOperation : public AsyncOperation {
  public:
    // main() returns without finishing, so the operation stays executing until cancel() or
    // finish() is called.
    void main() override { ++mainRuns; }
    std::atomic<int> mainRuns{0};
};

using Kind = AsyncOperation::FinishedType::Kind;

// With the clock unmoved, the finish line shows 0.0. The dependant becomes ready only after the
// producer finishes inside start().
TEST_F(OperationLines, WorkFinishedInsideMainLeavesTheOperationFinishedAndReleasesDependants) {
    auto producer = std::make_shared<ImmediateOperation>(AsyncOperation::FinishedType::success());
    auto dependant = std::make_shared<ImmediateOperation>(AsyncOperation::FinishedType::success());
    dependant->addDependency(producer);
    EXPECT_FALSE(dependant->isReady());
    producer->start();
    EXPECT_TRUE(producer->isFinished());
    EXPECT_FALSE(producer->isExecuting());
    EXPECT_TRUE(dependant->isReady());
    EXPECT_EQ(lines(), (std::vector<std::string>{"Operation 🏎: ImmediateOperation",
                                                 "Operation 🏁: ImmediateOperation 🕐 - 0.0"}));
}

// Cancelling before start finishes at once as cancelled. A later start() writes a start line and a
// second finish line but never calls main(). The second line shows 0.0 because the clock has
// stayed at 1001.5 since the cancel.
TEST_F(OperationLines, CancelBeforeStartFinishesAtOnceAndStartDoesNotRunMain) {
    auto operation = std::make_shared<PendingOperation>();
    clock_ = 1001.5;  // measured from creation at 1000
    operation->cancel();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(operation->state().finishedType.kind, Kind::cancelled);
    EXPECT_EQ(operation->operationFinishInterval(), 1.5);
    operation->start();
    EXPECT_EQ(operation->mainRuns.load(), 0);
    EXPECT_EQ(operation->state().finishedType.kind, Kind::cancelled);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Operation 🏁: PendingOperation 🕐 - 1.5",
                                                 "Operation 🏎: PendingOperation",
                                                 "Operation 🏁: PendingOperation 🕐 - 0.0"}));
}

// Cancelling while executing finishes at once. A later finish(success) still replaces the
// cancelled kind, so two finish lines appear.
TEST_F(OperationLines, CancelWhileRunningFinishesAtOnceAndALaterSuccessWins) {
    auto operation = std::make_shared<PendingOperation>();
    operation->start();
    EXPECT_TRUE(operation->isExecuting());
    operation->cancel();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(operation->state().finishedType.kind, Kind::cancelled);
    operation->finish(AsyncOperation::FinishedType::success());
    EXPECT_EQ(operation->state().finishedType.kind, Kind::success);
    int finishLines = 0;
    for (const auto& line : lines())
        finishLines += line.rfind("Operation 🏁: PendingOperation", 0) == 0;
    EXPECT_EQ(finishLines, 2);
}

TEST_F(OperationLines, FailureWritesThreeLinesAndIntervalsRoundToTheMillisecond) {
    auto operation = std::make_shared<PendingOperation>();
    operation->start();
    clock_ = 1000.0 + 1.23456;
    operation->finish(AsyncOperation::FinishedType::failure(Error("disk full")));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Operation 🏎: PendingOperation",
                                                 "Operation 🏁: PendingOperation 🕐 - 1.235",
                                                 "Operation ❌: disk full"}));
    EXPECT_EQ(operation->operationFinishInterval(), 1.235);
}

// The notifications nest: isExecuting's "will" and "did" surround isReady's pair. `observation` is
// kept in a local for the whole test.
TEST_F(OperationLines, StateChangesAnnounceNewKeyThenOldKey) {
    auto operation = std::make_shared<PendingOperation>();
    std::vector<std::string> changes;
    auto observation =
        operation->observe([&](const std::string& key, platform::dispatch::Operation::Change c) {
            changes.push_back(
                (c == platform::dispatch::Operation::Change::will ? "will " : "did ") + key);
        });
    operation->start();
    EXPECT_EQ(changes, (std::vector<std::string>{"will isExecuting", "will isReady", "did isReady",
                                                 "did isExecuting"}));
}

// With one operation at a time, the queue does not start the second while the first is still
// executing. `false` makes addOperations return without waiting, so the yield loop waits until
// main() has run on the queue's thread.
TEST_F(OperationLines, QueueRunsAsynchronousOperationsUntilTheyFinishElsewhere) {
    platform::dispatch::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    auto first = std::make_shared<PendingOperation>();
    auto second = std::make_shared<ImmediateOperation>(AsyncOperation::FinishedType::success());
    queue.addOperations({first, second}, false);
    while (first->mainRuns.load() == 0) std::this_thread::yield();
    // The serial queue waits for the first to finish, though its main() has returned.
    EXPECT_EQ(second->mainRuns.load(), 0);
    first->finish(AsyncOperation::FinishedType::success());
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(second->mainRuns.load(), 1);
}

// The callback is never run here, so nullptr is enough to build the operation for its type name.
TEST_F(OperationLines, GenericTypesPrintWithTheirArgument) {
    OutputOperation<int> output(OperationKey<int>{"k"}, nullptr);
    EXPECT_EQ(output.typeName(), "OutputOperation<int>");
}

// The kernel's state letter for thread `tid` of this process: 'R' running or ready to run,
// 'S' asleep (waiting for a lock, say).
char threadState(pid_t tid) {
    // The path is Linux-specific. An unreadable file gives empty text, so the function returns
    // '?'.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    // The last ')' is used because the command name in parentheses may itself contain ')'. The
    // state letter sits two characters after it.
    const auto name = text.rfind(')');  // the state follows the command name in parentheses
    return name != std::string::npos && name + 2 < text.size() ? text[name + 2] : '?';
}

// A hook that an operation on another thread is inside of while the test thread replaces it.
// The hook's first call off the test thread stays there until the test thread has either
// returned from the replacement (and says so) or sleeps in it, waiting for the hook to return.
class HeldHook {
  public:
    // Returns at once on the test thread and on every call after the first. The first call from
    // another thread spins until the test thread marks the hook replaced or is seen asleep ('S'),
    // that is, blocked in the setter. It then records whether the setter had already returned.
    void hold() {
        if (std::this_thread::get_id() == testThread_ || entered_.exchange(true)) return;
        while (!replaced_ && threadState(testTid_) != 'S') std::this_thread::yield();
        ranPastReplacement_ = replaced_.load();
    }
    // Spins until the worker's operation has entered the hook.
    void awaitEntry() const {
        while (!entered_) std::this_thread::yield();
    }
    void markReplaced() { replaced_ = true; }
    bool ranPastReplacement() const { return ranPastReplacement_; }

  private:
    // Both ids are taken at construction, so a HeldHook must be built on the test thread.
    const std::thread::id testThread_ = std::this_thread::get_id();
    const pid_t testTid_ = ::gettid();
    std::atomic<bool> entered_{false};
    std::atomic<bool> replaced_{false};
    std::atomic<bool> ranPastReplacement_{false};
};

// Once setLineOutput returns, the output it replaced runs on no thread any more: a test may
// destroy what that output wrote into (the next test's lines are not written into the last's).
TEST(OperationHooks, AReplacedLineOutputHasReturnedEverywhereWhenTheReplacementReturns) {
    // The worker's start() writes a line and enters hold(). If setLineOutput waits for that call,
    // the test thread sleeps, hold() returns with the flag false, and the test passes. If it does
    // not wait, markReplaced() runs first and the flag becomes true. The spin ends in either case,
    // so the test cannot hang.
    HeldHook hook;
    AsyncOperation::setLineOutput([&](const std::string&) { hook.hold(); });
    auto operation = std::make_shared<ImmediateOperation>(AsyncOperation::FinishedType::success());
    std::thread worker([&] { operation->start(); });
    hook.awaitEntry();
    AsyncOperation::setLineOutput([](const std::string&) {});
    hook.markReplaced();
    worker.join();
    AsyncOperation::setLineOutput(nullptr);
    EXPECT_FALSE(hook.ranPastReplacement()) << "setLineOutput returned while the output it "
                                               "replaced still ran on the operation's thread";
}

// The same for the clock.
TEST(OperationHooks, AReplacedClockHasReturnedEverywhereWhenTheReplacementReturns) {
    HeldHook hook;
    // A no-op output, so only the clock hook holds the worker.
    AsyncOperation::setLineOutput([](const std::string&) {});
    AsyncOperation::setClock([&] {
        hook.hold();
        return 1000.0;
    });
    auto operation = std::make_shared<ImmediateOperation>(AsyncOperation::FinishedType::success());
    std::thread worker([&] { operation->start(); });
    hook.awaitEntry();
    AsyncOperation::setClock([] { return 1000.0; });
    hook.markReplaced();
    worker.join();
    AsyncOperation::setClock(nullptr);
    AsyncOperation::setLineOutput(nullptr);
    EXPECT_FALSE(hook.ranPastReplacement()) << "setClock returned while the clock it replaced "
                                               "still ran on the operation's thread";
}

// A producer offering one value under a key.
template <class T>
class Producer : public AsyncOperation, public OperationValuePass<T> {
  public:
    // An empty `value` leaves result_ unset. That is how the lookup rules test a match that
    // carries no value.
    Producer(std::string key, std::optional<T> value) : key_{std::move(key)} {
        if (value) result_.set(*value);
    }
    OperationValue<T> operationValue() const override { return {key_, result_.get()}; }
    void main() override { finish(FinishedType::success()); }

  private:
    OperationKey<T> key_;
    OperationResult<T> result_;
};

// A value set on the slot itself always wins. Otherwise the first dependency with the same key and
// type decides, even if it is empty. Operations of another type or key, or that offer no value,
// are skipped.
TEST(TakeOperationValue, LookupRules) {
    using platform::dispatch::OperationPtr;
    const std::string key = "operation.backgroundDownloadValue";
    auto stringUnderKey = std::make_shared<Producer<std::string>>(key, "url");
    auto intUnderKey = std::make_shared<Producer<int>>(key, 7);
    auto emptyIntUnderKey = std::make_shared<Producer<int>>(key, std::nullopt);
    auto intOtherKey = std::make_shared<Producer<int>>("other", 9);
    // A BlockOperation offers no value, so the lookup passes over it.
    auto plain = std::make_shared<platform::dispatch::BlockOperation>([] {});

    struct Case {
        const char* what;
        std::optional<int> own;
        std::vector<OperationPtr> dependencies;
        std::optional<int> expected;
    };
    const std::vector<Case> cases = {
        {"own value wins over a dependency", 1, {intUnderKey}, 1},
        {"first matching dependency wins", std::nullopt, {intUnderKey, emptyIntUnderKey}, 7},
        {"first match empty gives empty",
         std::nullopt,
         {emptyIntUnderKey, intUnderKey},
         std::nullopt},
        {"other type under the key is skipped", std::nullopt, {stringUnderKey, intUnderKey}, 7},
        {"other key is not found", std::nullopt, {intOtherKey}, std::nullopt},
        {"plain operations are ignored", std::nullopt, {plain, intUnderKey}, 7},
        {"no dependencies gives empty", std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        TakeOperationValue<int> slot{OperationKey<int>{key}, c.own};
        EXPECT_EQ(slot.take(c.dependencies), c.expected) << c.what;
    }
}

// With a producer under the key, the callback receives "dance" and the operation succeeds. With no
// dependency, the callback still runs, with no value, and the operation fails with an error that
// names the key.
TEST_F(OperationLines, OutputOperationHandsOverTheValueOrFailsWithTheKey) {
    const std::string key = "operation.parsedDanceDownloadValue";
    auto producer = std::make_shared<Producer<std::string>>(key, "dance");
    std::optional<std::string> received;
    bool called = false;
    auto output = std::make_shared<OutputOperation<std::string>>(
        OperationKey<std::string>{key}, [&](std::optional<std::string> value) {
            called = true;
            received = value;
        });
    output->addDependency(producer);
    platform::dispatch::OperationQueue queue;
    // `true` waits until both have finished, so `called` can be checked straight away.
    queue.addOperations({producer, output}, true);
    EXPECT_TRUE(called);
    EXPECT_EQ(received, "dance");
    EXPECT_EQ(output->state().finishedType.kind, Kind::success);

    called = false;
    auto orphan = std::make_shared<OutputOperation<std::string>>(
        OperationKey<std::string>{key}, [&](std::optional<std::string> value) {
            called = true;
            received = value;
        });
    queue.addOperations({orphan}, true);
    EXPECT_TRUE(called);
    EXPECT_FALSE(received.has_value());
    ASSERT_EQ(orphan->state().finishedType.kind, Kind::failure);
    EXPECT_EQ(orphan->state().finishedType.error->message,
              "OutputOperation cant get value for key: operation.parsedDanceDownloadValue");
}

// Advances its progress on demand.
class Stepper : public ProgressOperation {
  public:
    using ProgressOperation::ProgressOperation;
    // Empty because the tests call advanceProgress() directly and never start the operation.
    void main() override {}
};

// A rate of 0.25 of the span 0.09 adds 0.0225 per step: 0.9225, 0.945, 0.9675, 0.99. The fifth
// step stays at the top, 0.99. EXPECT_NEAR absorbs floating-point error.
TEST(ProgressOperation, MapsProgressIntoItsRangeAndStopsAtTheTop) {
    auto stepper = std::make_shared<Stepper>(0.25);
    stepper->setProgressRange({0.9, 0.99});
    std::vector<double> reported;
    stepper->setProgressCallback([&](double value) { reported.push_back(value); });
    for (int i = 0; i < 5; ++i) stepper->advanceProgress();
    const std::vector<double> expected = {0.9225, 0.945, 0.9675, 0.99, 0.99};
    ASSERT_EQ(reported.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(reported[i], expected[i], 1e-12);
}

// A dependency offering 0.5 under "operation.progressRateKey" yields 0.5 and then 1.0. With no
// source and no rate given, each step reports the range's lower bound, 0.2.
TEST(ProgressOperation, TakesItsRateFromADependencyOrStaysAtTheLowerBound) {
    auto rateSource = std::make_shared<Producer<double>>("operation.progressRateKey", 0.5);
    auto merge = std::make_shared<Stepper>();
    merge->addDependency(rateSource);
    std::vector<double> reported;
    merge->setProgressCallback([&](double value) { reported.push_back(value); });
    merge->advanceProgress();
    merge->advanceProgress();
    EXPECT_EQ(reported, (std::vector<double>{0.5, 1.0}));

    auto lonely = std::make_shared<Stepper>();
    lonely->setProgressRange({0.2, 0.4});
    reported.clear();
    lonely->setProgressCallback([&](double value) { reported.push_back(value); });
    lonely->advanceProgress();
    lonely->advanceProgress();
    EXPECT_EQ(reported, (std::vector<double>{0.2, 0.2}));
}

}  // namespace
}  // namespace korvane
