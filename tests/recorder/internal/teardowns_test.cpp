// ctest-label: recorder
// The holds that keep the process's exit waiting for the ending of a recorder the host let go
// of: the wait ends with the last hold, copies included, and holds that begin again after
// none was held announce themselves again (the exit handler is registered afresh then).
#include "recorder/Core/teardowns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

}  // namespace
}  // namespace qv7
