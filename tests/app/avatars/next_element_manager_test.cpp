// ctest-label: avatars
#include <gtest/gtest.h>

#include <string>

#include "app/avatars/next_element_manager.h"

using korvane::NextElementManager;
using Next = std::optional<std::string>;

namespace {

// Records every announced next element. watch is declared last, so it is destroyed first, ending
// the subscription before announced goes away.
class NextElementManagerTest : public ::testing::Test {
  protected:
    NextElementManagerTest() {
        // The publisher hands out its current value when subscribed to; that entry is then
        // discarded, so announced holds only the changes the tests make.
        watch = queue.nextElementPublisher().sink(
            [this](const Next& next) { announced.push_back(next); });
        announced.clear();  // the current value at subscription
    }

    NextElementManager<std::string> queue;
    std::vector<Next> announced;
    platform::Cancellable watch;
};

}  // namespace

// Moving marks the current element used. Setting new candidates keeps the current element and
// announces nothing, and the next move skips the used a. The four announcements are the three
// takes and the final none.
TEST_F(NextElementManagerTest, HandsOutCandidatesOneAtATimeAndNeverAgain) {
    queue.setWaitingItems({"a", "b"});
    EXPECT_EQ(queue.nextElement(), "a");
    queue.moveToNext();
    EXPECT_EQ(queue.nextElement(), "b");
    queue.setWaitingItems({"a", "b", "c"});
    EXPECT_EQ(queue.nextElement(), "b") << "the current element stays";
    queue.moveToNext();
    EXPECT_EQ(queue.nextElement(), "c") << "a and b were moved past";
    queue.moveToNext();
    EXPECT_EQ(queue.nextElement(), std::nullopt);
    EXPECT_EQ(announced, (std::vector<Next>{"a", "b", "c", std::nullopt}));
    EXPECT_EQ(queue.usedItems().size(), 3u);
}

// Once a is current, later lists, even an empty one, announce nothing. The move then reads the
// last list set, which was empty.
TEST_F(NextElementManagerTest, NewCandidatesWhileWorkingAnnounceNothing) {
    queue.setWaitingItems({"a"});
    queue.setWaitingItems({"b", "a"});
    queue.setWaitingItems({});
    EXPECT_EQ(announced, std::vector<Next>{"a"});
    EXPECT_EQ(queue.nextElement(), "a");
    queue.moveToNext();
    EXPECT_EQ(queue.nextElement(), std::nullopt) << "no candidates were left";
}

// With nothing current, an empty list still announces none. The second empty list and the move
// together add two more, so repeated none values are not suppressed. Moving with nothing current
// marks nothing used.
TEST_F(NextElementManagerTest, AnEmptyQueueAnnouncesEvenNoneAndTakesTheFirstWithoutUsingIt) {
    queue.setWaitingItems({});
    EXPECT_EQ(announced, std::vector<Next>{std::nullopt});

    queue.setWaitingItems({});
    queue.moveToNext();
    EXPECT_EQ(announced.size(), 3u);
    EXPECT_TRUE(queue.usedItems().empty());

    queue.moveToNext();  // still nothing to take
    EXPECT_TRUE(queue.usedItems().empty());
}

TEST_F(NextElementManagerTest, AnEmptyQueueTakesTheFirstCandidateEvenAUsedOne) {
    // Two moves use up a and b and leave nothing current.
    queue.setWaitingItems({"a", "b"});
    queue.moveToNext();
    queue.moveToNext();
    EXPECT_EQ(queue.nextElement(), std::nullopt);

    // Neither way of refilling an empty queue looks at what was used.
    queue.moveToNext();
    EXPECT_EQ(queue.nextElement(), "a");
    EXPECT_EQ(queue.usedItems().size(), 2u) << "nothing more was marked used";
    queue.moveToNext();
    EXPECT_EQ(queue.nextElement(), std::nullopt);
    // Setting a list while nothing is current takes its first entry straight away.
    queue.setWaitingItems({"b"});
    EXPECT_EQ(queue.nextElement(), "b");
}
