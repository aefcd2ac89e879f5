// ctest-label: recorder
// The holds that keep the process's exit waiting for the ending of a recorder the host let go
// of: the wait ends with the last hold, copies included, and holds that begin again after
// none was held announce themselves again (the exit handler is registered afresh then). The
// end runs the watches of live recorders first, and does not wait for the work of the thread
// it runs on. The process's exit ends once, however often its handler was registered.
#include "recorder/Core/teardowns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qv7 {
namespace {

TEST(TeardownsTest, TheWaitEndsWithTheLastHoldAndEachNewBeginningIsAnnounced) {
    int beginnings = 0;
    Teardowns teardowns([&] { ++beginnings; });
    teardowns.waitUntilDone();  // none held: returns at once

    auto first = teardowns.hold();
    auto copy = first;
    auto second = teardowns.hold();
    EXPECT_EQ(beginnings, 1);
    EXPECT_EQ(teardowns.held(), 2);

    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        teardowns.waitUntilDone();
        waited = true;
    });
    first.reset();
    second.reset();
    // The copy still holds: the waiter cannot have returned.
    EXPECT_EQ(teardowns.held(), 1);
    EXPECT_FALSE(waited);
    std::thread([copy = std::move(copy)]() mutable { copy.reset(); }).join();
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(teardowns.held(), 0);

    auto again = teardowns.hold();
    EXPECT_EQ(beginnings, 2) << "holds that begin again after none are announced again";
}

TEST(TeardownsTest, TheEndRunsTheWatchesThenWaitsForTheHoldsButThoseItsThreadCarries) {
    int beginnings = 0;
    Teardowns teardowns([&] { ++beginnings; });
    std::vector<std::string> ended;
    auto watch = teardowns.watch([&] { ended.push_back("live"); });
    auto gone = teardowns.watch([&] { ended.push_back("gone"); });
    EXPECT_EQ(beginnings, 1) << "a watch begins the recorder's work as a hold does";
    gone.reset();
    auto hold = teardowns.hold();
    EXPECT_EQ(beginnings, 1);

    // Work this thread runs (a stop calling the host, who ends the process there) is left out
    // of the wait; work of another thread is waited for.
    auto carried = teardowns.hold();
    auto carry = teardowns.carry();
    std::atomic<bool> released{false};
    std::thread worker([&] {
        while (!teardowns.ending()) std::this_thread::yield();
        released = true;
        hold.reset();
    });
    EXPECT_FALSE(teardowns.ending());
    teardowns.end();
    worker.join();
    EXPECT_TRUE(released);
    EXPECT_EQ(ended, std::vector<std::string>{"live"});
    EXPECT_EQ(teardowns.held(), 1);

    carry.reset();
    std::thread([&] { carried.reset(); }).join();
    teardowns.waitUntilDone();
    EXPECT_EQ(teardowns.held(), 0);
}

std::atomic<int> gExitWatchRuns{0};

// Holds that come and go three times, then a live recorder's watch: the exit handler is
// registered four times, and the exit runs it four times. The watches run (and the holds are
// waited for) at the first only; the later runs come after statics made since are gone.
TEST(TeardownsDeathTest, TheProcessExitEndsOnceHoweverOftenItsHandlerWasRegistered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the teardowns' handlers, so it runs after all of them: the
            // process's status is how often the watch ran.
            std::atexit([] { std::_Exit(gExitWatchRuns.load()); });
            Teardowns& teardowns = processTeardowns();
            for (int cycle = 0; cycle < 3; ++cycle) teardowns.hold().reset();
            Teardowns::Watch watch = teardowns.watch([] { ++gExitWatchRuns; });
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace qv7
