// ctest-label: foundation
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/reactive/published.h"
#include "platform/reactive/subject.h"
#include "tests/support/temp_home.h"

using namespace std::chrono_literals;
namespace reactive = platform::reactive;
namespace dispatch = platform::dispatch;
using korvane::test::pumpMainUntil;

// Published hands its current value to a new sink at once, so the sink sees 1 before any change;
// both assignment and set() then deliver, giving {1, 2, 3}.
TEST(Published, NewSubscriberGetsTheCurrentValueThenEveryChange) {
    reactive::Published<int> count(1);
    std::vector<int> seen;
    auto subscription = count.publisher().sink([&](const int& value) { seen.push_back(value); });
    count = 2;
    count.set(3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(count.get(), 3);
}

// The object returned by sink() decides how long delivery lasts: it is destroyed at the closing
// brace, so the later "c" never arrives and only the initial "a" and the change to "b" are
// recorded.
TEST(Published, DestroyedSubscriptionStopsDelivery) {
    reactive::Published<std::string> name("a");
    std::vector<std::string> seen;
    {
        auto subscription =
            name.publisher().sink([&](const std::string& value) { seen.push_back(value); });
        name = "b";
    }
    name = "c";
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST(Subject, OperatorsChainAsExpected) {
    reactive::PassthroughSubject<int> numbers;
    std::vector<std::string> seen;
    // Trace for 1, 2, 2, 3, 4, 4, 2: filter keeps 2, 2, 4, 4, 2; removeDuplicates drops only
    // repeats of the value just before, leaving 2, 4, 2; map makes "#2", "#4", "#2". The last 2
    // gets through because it is compared only with the 4 before it.
    auto subscription = numbers.publisher()
                            .filter([](const int& n) { return n % 2 == 0; })
                            .removeDuplicates()
                            .map([](const int& n) { return "#" + std::to_string(n); })
                            .sink([&](const std::string& text) { seen.push_back(text); });
    for (int n : {1, 2, 2, 3, 4, 4, 2}) numbers.send(n);
    EXPECT_EQ(seen, (std::vector<std::string>{"#2", "#4", "#2"}));
}

TEST(Subject, CompletionEndsTheStreamAndReachesLateSubscribers) {
    reactive::PassthroughSubject<int> numbers;
    std::vector<std::string> events;
    auto early = numbers.publisher().sink(
        [&](const reactive::Completion& done) {
            events.push_back(done.isFinished() ? "finished" : "failed");
        },
        [&](const int& n) { events.push_back(std::to_string(n)); });
    numbers.send(1);
    // A failure completion ends the stream, so the send(2) that follows reaches nobody and "2"
    // never appears in events.
    numbers.send(reactive::Completion::failed(platform::Error("boom")));
    numbers.send(2);
    // A subscriber added after completion gets the stored completion at once, with its failure
    // message, and no values: the expectation holds "late boom" but no "late value".
    auto late = numbers.publisher().sink(
        [&](const reactive::Completion& done) {
            events.push_back("late " + done.failure->message);
        },
        [&](const int&) { events.push_back("late value"); });
    EXPECT_EQ(events, (std::vector<std::string>{"1", "failed", "late boom"}));
}

TEST(Subject, ReceiveOnDeliversOnTheMainLoopAndNotAfterCancel) {
    reactive::PassthroughSubject<int> numbers;
    std::vector<int> seen;
    std::atomic<bool> allOnMain{true};
    // receiveOn moves each delivery onto the main queue; the sink clears allOnMain if any value is
    // ever handled off the main loop.
    auto subscription =
        numbers.publisher().receiveOn(dispatch::mainQueue()).sink([&](const int& n) {
            if (!dispatch::main().isCurrent()) allOnMain = false;
            seen.push_back(n);
        });
    // Sending from a worker thread and joining it only queues the deliveries; they run once
    // main-loop work is pumped.
    std::thread([&] {
        numbers.send(1);
        numbers.send(2);
    }).join();
    ASSERT_TRUE(pumpMainUntil([&] { return seen.size() == 2; }));
    EXPECT_TRUE(allOnMain);
    numbers.send(3);        // queued on the main loop...
    subscription.cancel();  // ...and cancelled before it runs
    // The 3 was queued before cancel(); draining the loop must drop it, so seen stays {1, 2}.
    dispatch::main().drain();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// ManualTime moves time only through advance(), so the window is tested without real waiting.
// Trace: 1 at 0 ms; 2 and 3 at 10 ms restart the 20 ms window; at 29 ms nothing has fired; at 30
// ms the window after 3 closes and only 3 is delivered, while 1 and 2 are never delivered.
TEST(Subject, DebounceKeepsOnlyTheLastOfABurst) {
    dispatch::ManualTime time;
    reactive::PassthroughSubject<int> numbers;
    std::vector<int> seen;
    auto subscription =
        numbers.publisher().debounce(20ms, dispatch::mainQueue()).sink([&](const int& n) {
            seen.push_back(n);
        });
    numbers.send(1);
    time.advance(10ms);
    numbers.send(2);
    numbers.send(3);
    time.advance(19ms);
    EXPECT_TRUE(seen.empty());
    time.advance(1ms);
    EXPECT_EQ(seen, std::vector<int>{3});
    // A long quiet stretch adds nothing: a burst yields one delivery, not a repeat of its last
    // value.
    time.advance(1s);
    EXPECT_EQ(seen, std::vector<int>{3});
}

namespace {

// A screen-like owner: follows a publisher through observe() into its own cancellables.
class Follower : public std::enable_shared_from_this<Follower> {
  public:
    // Three subscriptions go into cancellables_, each delivering on the main queue to a member of
    // this object: one for every value, one for negative values only, and one that passes the
    // bound string ahead of the value.
    void follow(const reactive::Publisher<int>& numbers) {
        cancellables_.insert(
            reactive::observe(numbers, dispatch::mainQueue(), this, &Follower::received));
        cancellables_.insert(reactive::observe(numbers.filter([](const int& n) { return n < 0; }),
                                               dispatch::mainQueue(), this, &Follower::negative));
        cancellables_.insert(reactive::observe(numbers, dispatch::mainQueue(), this,
                                               &Follower::tagged, std::string("n")));
    }
    // onMain only ever goes from true to false, so one delivery off the main loop is enough to
    // fail the check.
    void received(const int& n) {
        onMain = onMain && dispatch::main().isCurrent();
        seen.push_back(n);
    }
    void negative() { ++negatives; }  // the value is only a signal
    // The bound argument comes first and the value second, so values 1 and -2 give "n1" and "n-2".
    void tagged(const std::string& tag, int n) { tags.push_back(tag + std::to_string(n)); }

    std::vector<int> seen;
    std::vector<std::string> tags;
    int negatives = 0;
    bool onMain = true;

  private:
    // Holds every subscription made in follow(); the set is a member, so it is destroyed along
    // with the Follower.
    platform::CancellableSet cancellables_;
};

}  // namespace

TEST(Observe, DeliversToTheOwnersMethodOnTheQueueWhileTheOwnerLives) {
    reactive::PassthroughSubject<int> numbers;
    auto follower = std::make_shared<Follower>();
    follower->follow(numbers.publisher());
    std::thread([&] {
        numbers.send(1);
        numbers.send(-2);
    }).join();
    ASSERT_TRUE(pumpMainUntil([&] { return follower->seen.size() == 2; }));
    // Waiting on seen covers only the first subscription; the extra drain lets the separately
    // queued tagged and negative deliveries run before they are checked.
    dispatch::main().drain();
    EXPECT_TRUE(follower->onMain);
    EXPECT_EQ(follower->seen, (std::vector<int>{1, -2}));
    EXPECT_EQ(follower->tags, (std::vector<std::string>{"n1", "n-2"}));
    // Only -2 passes the n < 0 filter, so negative() runs exactly once.
    EXPECT_EQ(follower->negatives, 1);

    // A value queued on the main loop whose owner is gone before it runs reaches nothing.
    numbers.send(3);
    std::weak_ptr<Follower> watch = follower;
    follower.reset();
    EXPECT_TRUE(watch.expired());  // the subscriptions did not keep it alive
    // The 3 queued before the reset and the 4 sent after it are drained with no owner left; these
    // steps must complete without any delivery to the destroyed Follower.
    dispatch::main().drain();
    numbers.send(4);
    dispatch::main().drain();
}

// Each sink gets Published's current value as soon as it subscribes, so calls is already 2 before
// any change.
TEST(CancellableSet, ClearingCancelsEverySubscription) {
    reactive::Published<int> value(0);
    int calls = 0;
    platform::CancellableSet bag;
    bag.insert(value.publisher().sink([&](const int&) { ++calls; }));
    bag.insert(value.publisher().sink([&](const int&) { ++calls; }));
    EXPECT_EQ(calls, 2);
    // After clear(), assigning 5 reaches neither sink and calls stays 2.
    bag.clear();
    value = 5;
    EXPECT_EQ(calls, 2);
}

// 4 threads × 1000 sends of 1 must add up to 4000; total is atomic so the sink's own additions
// cannot race, and any shortfall would mean sends lost inside the subject.
TEST(Subject, ConcurrentSendersReachEverySubscriberWithoutLoss) {
    reactive::PassthroughSubject<int> numbers;
    std::atomic<int> total{0};
    auto subscription = numbers.publisher().sink([&](const int& n) { total += n; });
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) numbers.send(1);
        });
    }
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(total.load(), 4000);
}
