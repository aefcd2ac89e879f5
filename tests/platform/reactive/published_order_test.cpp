// ctest-label: foundation
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/reactive/published.h"
#include "platform/reactive/subject.h"

namespace reactive = platform::reactive;

namespace {

// Two threads set the property at the same moment, round after round; after each round the
// last value the subscriber got must be the one the property holds. Stops at the first
// round that differs, or after `rounds`; returns the round that differed, or -1.
int firstStaleRound(int rounds) {
    reactive::Published<int> value(-1);
    // A first subscriber with a little work widens the gap between a store and the delivery
    // to the one that is checked.
    std::atomic<int> work{0};
    auto busy = value.publisher().sink([&](const int&) {
        for (int i = 0; i < 200; ++i) work.fetch_add(1, std::memory_order_relaxed);
    });
    std::atomic<int> lastDelivered{-1};
    auto checked =
        value.publisher().sink([&](const int& delivered) { lastDelivered.store(delivered); });

    // Spinning, not blocking, so both setters leave the start line together.
    std::atomic<int> started{-1};
    std::atomic<int> done{0};
    auto setter = [&](int which) {
        for (int round = 0;; ++round) {
            int go;
            while ((go = started.load()) < round) std::this_thread::yield();
            if (go == rounds) return;
            value.set(round * 2 + which);
            done.fetch_add(1);
        }
    };
    std::thread first(setter, 0);
    std::thread second(setter, 1);
    int stale = -1;
    for (int round = 0; round < rounds && stale < 0; ++round) {
        started.store(round);
        while (done.load() < 2 * (round + 1)) std::this_thread::yield();
        if (lastDelivered.load() != value.get()) stale = round;
    }
    started.store(rounds);
    first.join();
    second.join();
    return stale;
}

}  // namespace

TEST(Published, ConcurrentSetsReachSubscribersInTheOrderTheyWereStored) {
    const int stale = firstStaleRound(5000);
    EXPECT_EQ(stale, -1) << "after round " << stale
                         << " the subscriber's last value was not the property's value";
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
