// ctest-label: recorder
// The holds that keep the process's exit waiting for the ending of a recorder the host let go
// of: the wait ends with the last hold, copies included, and holds that begin again after
// none was held announce themselves again (the exit handler is registered afresh then). The
// end runs the watches of live recorders first, and does not wait for the work of the thread
// it runs on.
#include "recorder/Core/teardowns.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace qv7
