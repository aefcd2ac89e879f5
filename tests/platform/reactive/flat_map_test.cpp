// ctest-label: foundation
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/reactive/flat_map.h"
#include "platform/reactive/subject.h"

namespace reactive = platform::reactive;

namespace {

// What a chain's subscriber saw.
struct Outcome {
    std::vector<std::string> values;
    std::optional<reactive::Completion> completion;
};

// The handlers keep outcome by reference, so it must outlive the returned Cancellable, as it does
// when declared before the subscription.
reactive::Cancellable record(const reactive::Publisher<std::string>& chain, Outcome& outcome) {
    return chain.sink([&outcome](const reactive::Completion& done) { outcome.completion = done; },
                      [&outcome](const std::string& value) { outcome.values.push_back(value); });
}

}  // namespace

TEST(FlatMap, ChainsStagesAndEndsAsTheFirstStageThatCannotGoOn) {
    using Stage = reactive::Publisher<int>;
    const platform::Error broken("broken");
    struct Case {
        const char* name;
        Stage first;
        bool secondFails;
        std::vector<std::string> values;
        // Whether the completion failed, and with which message, is checked only after the values.
        std::optional<std::string> failure;  // none: finished
    };
    const std::vector<Case> cases = {
        {"both stages run", Stage::just(4), false, {"4!"}, std::nullopt},
        {"the first fails", Stage::failure(broken), false, {}, "broken"},
        {"the second fails", Stage::just(4), true, {}, "broken"},
        {"the first finishes without a value",
         Stage([](reactive::Subscriber<int> subscriber) {
             subscriber.receiveCompletion(reactive::Completion::finished());
             return reactive::Cancellable();
         }),
         false,
         {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int secondRuns = 0;
        // secondRuns counts how often the second stage is created for one subscription.
        auto chain = reactive::flatMap(c.first, [&](const int& value) {
            ++secondRuns;
            return c.secondFails
                       ? reactive::Publisher<std::string>::failure(broken)
                       : reactive::Publisher<std::string>::just(std::to_string(value) + "!");
        });
        Outcome outcome;
        auto subscription = record(chain, outcome);
        EXPECT_EQ(outcome.values, c.values);
        ASSERT_TRUE(outcome.completion);
        if (c.failure) {
            ASSERT_TRUE(outcome.completion->failure);
            EXPECT_EQ(outcome.completion->failure->message, *c.failure);
        } else {
            EXPECT_TRUE(outcome.completion->isFinished());
        }
        // Only the cases whose first stage sends 4 start the second stage: "both stages run" and
        // "the second fails" expect 1, the rest 0.
        EXPECT_EQ(secondRuns, c.values.empty() && !c.secondFails ? 0 : 1);
    }
}

TEST(FlatMap, OnlyTheFirstValueStartsTheNextStage) {
    reactive::PassthroughSubject<int> first;
    std::vector<int> started;
    reactive::PassthroughSubject<std::string> second;
    auto chain = reactive::flatMap(first.publisher(), [&](const int& value) {
        started.push_back(value);
        return second.publisher();
    });
    Outcome outcome;
    auto subscription = record(chain, outcome);
    // 2 arrives after the second stage has started and is ignored, so started stays {1}.
    first.send(1);
    first.send(2);
    // The first stage finishing does not end the chain while the second stage is still running.
    first.send(reactive::Completion::finished());
    EXPECT_EQ(started, std::vector<int>{1});
    EXPECT_FALSE(outcome.completion);  // the running second stage decides how the chain ends
    second.send("one");
    second.send(reactive::Completion::finished());
    EXPECT_EQ(outcome.values, std::vector<std::string>{"one"});
    ASSERT_TRUE(outcome.completion);
    EXPECT_TRUE(outcome.completion->isFinished());
}

TEST(FlatMap, CancellingTheChainCancelsTheRunningStage) {
    reactive::PassthroughSubject<std::string> second;
    auto chain = reactive::flatMap(reactive::Publisher<int>::just(1),
                                   [&](const int&) { return second.publisher(); });
    Outcome outcome;
    auto subscription = record(chain, outcome);
    // just(1) delivers during subscribe, so the second stage already has one subscriber.
    EXPECT_EQ(second.subscriberCount(), 1u);
    subscription.cancel();
    EXPECT_EQ(second.subscriberCount(), 0u);
    // Once cancelled, the subject has no subscriber, so the late value and any completion never
    // reach outcome.
    second.send("late");
    EXPECT_TRUE(outcome.values.empty());
    EXPECT_FALSE(outcome.completion);
}
