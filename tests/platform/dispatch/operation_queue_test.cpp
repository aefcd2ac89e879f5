// ctest-label: foundation
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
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

// Work that should take only the CPU the rest leaves: a queue set to background priority
// runs its operations on lowered threads, and the threads they make start lowered too; a
// queue left as it is runs at the program's own priority.
TEST(OperationQueue, ABackgroundQueueRunsItsOperationsAndTheirThreadsLowered) {
    struct Seen {
        int operation = -1;
        int madeThread = -1;
    };
    auto run = [](std::optional<dispatch::ThreadPriority> priority) {
        dispatch::OperationQueue queue("priority");
        queue.setMaxConcurrentOperationCount(1);
        if (priority) queue.setThreadPriority(*priority);
        Seen seen;
        queue.addOperation([&seen] {
            seen.operation = dispatch::currentThreadNice();
            std::thread([&seen] { seen.madeThread = dispatch::currentThreadNice(); }).join();
        });
        queue.waitUntilAllOperationsAreFinished();
        return seen;
    };
    const int normal = dispatch::currentThreadNice();
    ASSERT_LT(normal, dispatch::kBackgroundNice);

    const Seen background = run(dispatch::ThreadPriority::background);
    EXPECT_EQ(background.operation, dispatch::kBackgroundNice);
    EXPECT_EQ(background.madeThread, dispatch::kBackgroundNice);
    const Seen asItIs = run(std::nullopt);
    EXPECT_EQ(asItIs.operation, normal);
    EXPECT_EQ(asItIs.madeThread, normal);
    EXPECT_EQ(dispatch::currentThreadNice(), normal);  // the caller's own thread is left alone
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
