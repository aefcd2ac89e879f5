// ctest-label: foundation
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/reactive/published.h"
#include "platform/reactive/subject.h"
#include "tests/support/progress_wait.h"

namespace reactive = platform::reactive;

// One thread's delivery is held in its first subscriber while another thread sets the
// property twice: the values stored later must reach the checked subscriber after the one
// under way, whichever thread carries them. The first subscriber lets itself go before it
// lets the other thread in, so that thread's own delivery, if there were one, would reach the
// checked subscriber without waiting for the held one; the interleaving is arranged, not
// waited for, and the test is as quick on a busy machine as on a quiet one.
TEST(Published, ConcurrentSetsReachSubscribersInTheOrderTheyWereStored) {
    reactive::Published<int> value(0);
    std::vector<int> checked;  // written only by the deliveries, which never overlap
    std::thread other;
    std::atomic<bool> otherDone{false};
    bool otherReturned = false;
    platform::Cancellable holding;
    holding = value.publisher().sink([&](const int& delivered) {
        if (delivered != 1) return;
        holding.cancel();
        other = std::thread([&] {
            value.set(2);
            value.set(3);
            otherDone = true;
        });
        // The other thread's sets return either way: at once when the delivery under way
        // takes their values along, or after delivering them themselves.
        otherReturned = korvane::test::waitWhileAdvancing([&] { return otherDone.load(); });
        EXPECT_EQ(value.get(), 3);
    });
    auto checking =
        value.publisher().sink([&](const int& delivered) { checked.push_back(delivered); });

    value.set(1);
    if (other.joinable()) other.join();
    EXPECT_TRUE(otherReturned) << "the other thread's sets did not return";
    EXPECT_EQ(value.get(), 3);
    EXPECT_EQ(checked, (std::vector<int>{0, 1, 2, 3}))
        << "the checked subscriber did not get the values in the order they were stored";
}

TEST(Published, ASubscriberThatSetsAgainIsAnsweredAfterEveryoneHasTheFirstValue) {
    reactive::Published<int> value(0);
    std::vector<std::pair<char, int>> seen;
    auto first = value.publisher().sink([&](const int& n) {
        seen.push_back({'a', n});
        if (n == 1) value.set(2);
    });
    auto second = value.publisher().sink([&](const int& n) { seen.push_back({'b', n}); });
    seen.clear();
    value.set(1);
    // Without ordering the second subscriber would get 2 and then the older 1.
    EXPECT_EQ(seen, (std::vector<std::pair<char, int>>{{'a', 1}, {'b', 1}, {'a', 2}, {'b', 2}}));
    EXPECT_EQ(value.get(), 2);
}

TEST(Subject, CompletionFollowsTheValuesSentBeforeIt) {
    reactive::PassthroughSubject<int> numbers;
    std::vector<int> seen;
    bool finished = false;
    auto subscription =
        numbers.publisher().sink([&](const reactive::Completion&) { finished = true; },
                                 [&](const int& n) {
                                     EXPECT_FALSE(finished);
                                     seen.push_back(n);
                                     if (n == 1) {
                                         numbers.send(2);
                                         numbers.send(reactive::Completion::finished());
                                     }
                                 });
    numbers.send(1);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_TRUE(finished);
}
