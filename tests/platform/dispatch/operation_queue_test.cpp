// ctest-label: foundation
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/operation_queue.h"
#include "platform/dispatch/thread_priority.h"
#include "tests/support/temp_home.h"

using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;
using korvane::test::pumpMainUntil;

namespace {

// Records the order in which operations ran.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return entries;
    }
};

dispatch::OperationPtr recording(Journal& journal, std::string name) {
    return std::make_shared<dispatch::BlockOperation>([&journal, name] { journal.add(name); });
}

}  // namespace

TEST(OperationQueue, DependantStartsOnlyAfterEveryDependencyFinished) {
    dispatch::OperationQueue queue;
    Journal journal;
    auto first = recording(journal, "first");
    auto second = recording(journal, "second");
    auto last = recording(journal, "last");
    last->addDependency(first);
    last->addDependency(second);
    // Added dependant-first: order in the queue must not matter.
    queue.addOperations({last, second, first}, true);
    auto entries = journal.snapshot();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.back(), "last");
}

TEST(OperationQueue, DependencyOnAnotherQueueIsHonoured) {
    dispatch::OperationQueue a;
    dispatch::OperationQueue b;
    Journal journal;
    std::atomic<bool> release{false};
    auto slow = std::make_shared<dispatch::BlockOperation>([&] {
        while (!release) std::this_thread::sleep_for(1ms);
        journal.add("slow");
    });
    auto after = recording(journal, "after");
    after->addDependency(slow);
    b.addOperation(after);
    a.addOperation(slow);
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(journal.snapshot().empty());
    release = true;
    b.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"slow", "after"}));
}

TEST(OperationQueue, MaxConcurrencyOfOneRunsSeriallyInOrder) {
    dispatch::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    Journal journal;
    for (int i = 0; i < 20; ++i) {
        queue.addOperation([&, i] {
            int now = ++running;
            int seen = maxRunning.load();
            while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(200us);
            journal.add(std::to_string(i));
            --running;
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(maxRunning.load(), 1);
    auto entries = journal.snapshot();
    ASSERT_EQ(entries.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(entries[i], std::to_string(i));
}

TEST(OperationQueue, UnlimitedQueueRunsReadyOperationsTogether) {
    dispatch::OperationQueue queue;
    std::atomic<int> arrived{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 3; ++i) {
        queue.addOperation([&] {
            ++arrived;
            while (!release) std::this_thread::sleep_for(1ms);
        });
    }
    ASSERT_TRUE(pumpMainUntil([&] { return arrived == 3; }));
    release = true;
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, CancelledOperationsFinishWithoutRunningAndReleaseDependants) {
    dispatch::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    Journal journal;
    std::atomic<bool> release{false};
    auto blocker = std::make_shared<dispatch::BlockOperation>([&] {
        while (!release) std::this_thread::sleep_for(1ms);
    });
    auto cancelled = recording(journal, "cancelled");
    auto dependant = recording(journal, "dependant");
    dependant->addDependency(cancelled);
    queue.addOperations({blocker, cancelled, dependant}, false);
    cancelled->cancel();
    release = true;
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"dependant"}));
}

TEST(OperationQueue, CancelAllCancelsEveryWaitingOperation) {
    dispatch::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    Journal journal;
    std::atomic<bool> release{false};
    queue.addOperation([&] {
        while (!release) std::this_thread::sleep_for(1ms);
    });
    auto waiting = recording(journal, "waiting");
    queue.addOperation(waiting);
    queue.cancelAllOperations();
    release = true;
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(waiting->isCancelled());
    EXPECT_TRUE(journal.snapshot().empty());
}

namespace {

// The priority an operation of a queue ran at, and that of a thread it made.
struct SeenPriority {
    int operation = -1;
    int madeThread = -1;
};

SeenPriority runOnQueue(std::optional<dispatch::ThreadPriority> priority) {
    dispatch::OperationQueue queue("priority");
    queue.setMaxConcurrentOperationCount(1);
    if (priority) queue.setThreadPriority(*priority);
    SeenPriority seen;
    queue.addOperation([&seen] {
        seen.operation = dispatch::currentThreadNice();
        std::thread([&seen] { seen.madeThread = dispatch::currentThreadNice(); }).join();
    });
    queue.waitUntilAllOperationsAreFinished();
    return seen;
}

}  // namespace

// Work that should take only the CPU the rest leaves: a queue set to background priority
// runs its operations on lowered threads, and the threads they make start lowered too; a
// queue left as it is runs at the program's own priority. Lowered is relative to the priority
// the program was started at (`nice make test` starts it at 10).
TEST(OperationQueue, ABackgroundQueueRunsItsOperationsAndTheirThreadsLowered) {
    const int normal = dispatch::currentThreadNice();
    EXPECT_EQ(dispatch::programNice(), normal);  // the test runs on the main thread
    if (normal >= dispatch::kLowestNice) GTEST_SKIP() << "started at the lowest priority";
    EXPECT_EQ(dispatch::backgroundNice(),
              std::min(normal + dispatch::kBackgroundNice, dispatch::kLowestNice));

    const SeenPriority background = runOnQueue(dispatch::ThreadPriority::background);
    EXPECT_EQ(background.operation, dispatch::backgroundNice());
    EXPECT_EQ(background.madeThread, dispatch::backgroundNice());
    const SeenPriority asItIs = runOnQueue(std::nullopt);
    EXPECT_EQ(asItIs.operation, normal);
    EXPECT_EQ(asItIs.madeThread, normal);
    EXPECT_EQ(dispatch::currentThreadNice(), normal);  // the caller's own thread is left alone
}

// The program started at each of these priorities: its background work runs kBackgroundNice
// below, down to the lowest priority. Each case is a process of its own whose main thread
// lowers itself first, as `nice -n` would have started it (a priority above the one this test
// started at cannot be had back, so those cases are left out).
TEST(OperationQueue, BackgroundIsLowerThanThePriorityTheProgramStartedAt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int program;
        int background;
    };
    for (const Case c : {Case{0, 10}, Case{5, 15}, Case{10, 19}, Case{15, 19}}) {
        SCOPED_TRACE("started at nice " + std::to_string(c.program));
        if (c.program < dispatch::currentThreadNice()) continue;
        EXPECT_EXIT(
            {
                const bool lowered =
                    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), c.program) == 0;
                const SeenPriority seen = runOnQueue(dispatch::ThreadPriority::background);
                std::fprintf(stderr, "program %d, operation %d, made thread %d\n",
                             dispatch::programNice(), seen.operation, seen.madeThread);
                const bool right = lowered && dispatch::programNice() == c.program &&
                                   seen.operation == c.background &&
                                   seen.madeThread == c.background;
                std::_Exit(right ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// An operation that adds another while it runs: the second starts on a thread the first one's
// lowered thread makes (its own is busy), which starts lowered already. It runs at the same
// priority as the first, not lowered once more.
TEST(OperationQueue, AnOperationAddedFromALoweredThreadRunsAtTheSamePriority) {
    if (dispatch::programNice() >= dispatch::kLowestNice)
        GTEST_SKIP() << "started at the lowest priority";
    dispatch::OperationQueue queue("priority");
    queue.setMaxConcurrentOperationCount(2);
    queue.setThreadPriority(dispatch::ThreadPriority::background);
    std::atomic<int> first{-1};
    std::atomic<int> second{-1};
    queue.addOperation([&] {
        first = dispatch::currentThreadNice();
        std::promise<void> ran;
        queue.addOperation([&] {
            second = dispatch::currentThreadNice();
            ran.set_value();
        });
        ran.get_future().wait();
    });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(first, dispatch::backgroundNice());
    EXPECT_EQ(second, dispatch::backgroundNice());
}

TEST(Operation, AnnouncesStateChangesAndRunsItsCompletionOnce) {
    auto operation = std::make_shared<dispatch::BlockOperation>([] {});
    std::vector<std::string> changes;
    auto observation = operation->observe([&](const std::string& key,
                                              dispatch::Operation::Change change) {
        changes.push_back((change == dispatch::Operation::Change::will ? "will " : "did ") + key);
    });
    int completions = 0;
    operation->setCompletionBlock([&] { ++completions; });
    operation->start();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(changes,
              (std::vector<std::string>{"will isExecuting", "did isExecuting", "will isExecuting",
                                        "will isFinished", "did isExecuting", "did isFinished"}));
}

TEST(NotificationCenter, DeliversByNameUntilTheObserverIsRemoved) {
    dispatch::NotificationCenter center;
    std::vector<int> received;
    auto observer = center.addObserver("tick", [&](const dispatch::Notification& note) {
        received.push_back(std::any_cast<int>(note.userInfo.at("n")));
    });
    center.post(dispatch::Notification{"tick", {}, {{"n", 1}}});
    center.post(dispatch::Notification{"other", {}, {{"n", 2}}});
    observer.cancel();
    center.post(dispatch::Notification{"tick", {}, {{"n", 3}}});
    EXPECT_EQ(received, std::vector<int>{1});
    EXPECT_EQ(center.observerCount("tick"), 0u);
}

TEST(NotificationCenter, ObserverWithAQueueRunsThere) {
    dispatch::NotificationCenter center;
    std::atomic<bool> onMain{false};
    std::atomic<bool> done{false};
    auto observer = center.addObserver(
        "ping",
        [&](const dispatch::Notification&) {
            onMain = dispatch::main().isCurrent();
            done = true;
        },
        dispatch::mainQueue());
    std::thread([&] { center.post("ping"); }).join();
    ASSERT_TRUE(pumpMainUntil([&] { return done.load(); }));
    EXPECT_TRUE(onMain);
}
