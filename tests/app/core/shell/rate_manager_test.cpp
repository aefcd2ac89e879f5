// ctest-label: shell
#include <gtest/gtest.h>

#include "app/engagement/rate_manager.h"
#include "platform/storage/user_defaults.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using platform::storage::UserDefaults;
using Clock = std::chrono::system_clock;

namespace {

// Fixture that builds RateManagers over the standard defaults and a shared recording prompter,
// with a clock the tests move by assigning now.
class RateManagerTest : public ::testing::Test {
  protected:
    // Turns seconds since the clock's epoch, fractions included, into a time point; duration_cast
    // rounds toward zero to the clock's tick.
    Clock::time_point at(double seconds) {
        return Clock::time_point(
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    }
    RateManager make(bool mayUseRate = true) {
        // The now lambda captures this, so the manager reads the fixture's current now at each
        // call, and a test can move time after building it.
        return RateManager({.defaults = defaults(),
                            .prompter = prompter,
                            .now = [this] { return now; },
                            .mayUseRate = mayUseRate});
    }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    // Counts every prompt recorded so far; since the prompter is shared by all managers made here,
    // tests compare counts before and after.
    size_t requests() const { return prompter->calls().calls().size(); }

    test::TempHome home;
    std::shared_ptr<RecordingReviewPrompter> prompter = std::make_shared<RecordingReviewPrompter>();
    Clock::time_point now = at(1'800'000'000);
};

}  // namespace

TEST_F(RateManagerTest, AsksOnlyFromTheFourthVideoAndWithNoStoredTime) {
    struct Case {
        std::optional<int> videos;
        bool asks;
    };
    const Case cases[] = {{std::nullopt, false}, {0, false}, {3, false}, {4, true}, {25, true}};
    for (const auto& c : cases) {
        // The stored time is removed in each case, so an earlier asking case cannot block a later
        // one through the one-day rule.
        ASSERT_TRUE(defaults().remove(RateManager::lastTimeAskedKey).ok());
        if (c.videos) {
            ASSERT_TRUE(defaults().set(RateManager::numberOfRecordedVideoKey, *c.videos).ok());
        } else {
            ASSERT_TRUE(defaults().remove(RateManager::numberOfRecordedVideoKey).ok());
        }
        const size_t before = requests();
        EXPECT_EQ(make().askForRateIfNeeded(), c.asks) << c.videos.value_or(-1);
        EXPECT_EQ(requests() - before, c.asks ? 1u : 0u);
        EXPECT_EQ(defaults().contains(RateManager::lastTimeAskedKey), c.asks);
    }
}

TEST_F(RateManagerTest, ADayMustHaveStrictlyPassedSinceTheLastRequest) {
    ASSERT_TRUE(defaults().set(RateManager::numberOfRecordedVideoKey, 4).ok());
    auto rate = make();
    const auto first = now;
    EXPECT_TRUE(rate.askForRateIfNeeded());
    // The stored time is the clock's seconds as a number: at(1'800'000'000) reads back as
    // 1'800'000'000.
    EXPECT_DOUBLE_EQ(*defaults().number(RateManager::lastTimeAskedKey), 1'800'000'000);

    struct Case {
        double later;
        bool asks;
    };
    // Each case is measured from the first request; none of the refused ones moves it.
    const Case cases[] = {{0, false}, {3600, false}, {86400, false}, {86400.5, true}};
    for (const auto& c : cases) {
        now = first +
              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.later));
        EXPECT_EQ(rate.askForRateIfNeeded(), c.asks) << c.later;
    }
    EXPECT_EQ(requests(), 2u);
    EXPECT_DOUBLE_EQ(*defaults().number(RateManager::lastTimeAskedKey), 1'800'086'400.5);
}

TEST_F(RateManagerTest, TheTimeIsStoredBeforeThePromptIsRequested) {
    ASSERT_TRUE(defaults().set(RateManager::numberOfRecordedVideoKey, 9).ok());
    // Reads the stored time from inside requestReview, so it sees only a time written before the
    // prompt was requested.
    struct Checking : ReviewPrompter {
        UserDefaults* defaults = nullptr;
        std::optional<double> seen;
        void requestReview() override { seen = defaults->number(RateManager::lastTimeAskedKey); }
    };
    auto checking = std::make_shared<Checking>();
    checking->defaults = &defaults();
    RateManager rate({.defaults = defaults(), .prompter = checking, .now = [this] { return now; }});
    EXPECT_TRUE(rate.askForRateIfNeeded());
    EXPECT_EQ(checking->seen, 1'800'000'000.0);
}

TEST_F(RateManagerTest, SwitchedOffItNeitherAsksNorStoresATime) {
    ASSERT_TRUE(defaults().set(RateManager::numberOfRecordedVideoKey, 40).ok());
    // With mayUseRate false, even 40 videos give no prompt and leave no stored time.
    EXPECT_FALSE(make(false).askForRateIfNeeded());
    EXPECT_EQ(requests(), 0u);
    EXPECT_FALSE(defaults().contains(RateManager::lastTimeAskedKey));
}
