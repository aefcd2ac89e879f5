// ctest-label: avatars
#include <gtest/gtest.h>

#include "app/avatars/avatar_cell_status_shower.h"
#include "app/avatars/avatar_manager.h"
#include "platform/storage/user_defaults.h"
#include "tests/support/avatar_records.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using korvane::test::addAvatarRecord;
using korvane::test::pumpMainUntil;
using platform::storage::UserDefaults;

namespace {

// The home is declared before the manager, so it is built first and torn down last, around the
// manager and the shower.
class AvatarCellStatusShowerTest : public ::testing::Test {
  protected:
    // Makes the shower and waits for its first update from the store.
    void start() {
        shower = AvatarCellStatusShower::make(manager);
        int updates = 0;
        // The counting subscription ends when start returns. The pump fails the test if two
        // published values never arrive.
        auto counting = shower->showCellPublisher().sink([&](bool) { ++updates; });
        ASSERT_TRUE(pumpMainUntil([&] { return updates >= 2; }));
    }

    // nullopt removes the key, so the shower sees no hide time at all.
    void storeHideTime(std::optional<double> seconds) {
        if (seconds) {
            ASSERT_TRUE(UserDefaults::standard().set("lastTimeTapHideHintAvatar", *seconds).ok());
        } else {
            ASSERT_TRUE(UserDefaults::standard().remove("lastTimeTapHideHintAvatar").ok());
        }
    }

    test::TempHome home;
    std::shared_ptr<AvatarManager> manager = AvatarManager::make(nullptr);
    std::shared_ptr<AvatarCellStatusShower> shower;
};

}  // namespace

TEST_F(AvatarCellStatusShowerTest, WithoutAvatarsThereIsNoHint) {
    start();
    EXPECT_FALSE(shower->showCell());
    EXPECT_FALSE(shower->isReadyCell());
    EXPECT_FALSE(shower->isFailedCell());
    // Starting the shower makes the manager listen to the store, even with no avatars.
    EXPECT_TRUE(manager->alreadyStartListen());
}

// The avatar was made at 1000. No hide time, 500, or exactly 1000 shows the cell, because a hide
// at the same moment still counts. 1000.5 and 2000 hide it.
TEST_F(AvatarCellStatusShowerTest, TheCellShowsForAnAvatarMadeAtOrAfterTheLastHide) {
    addAvatarRecord({"A", "processing", 1000});
    start();
    struct Case {
        std::optional<double> hiddenAt;
        bool shown;
    };
    const Case cases[] = {
        {std::nullopt, true}, {500, true}, {1000, true}, {1000.5, false}, {2000, false}};
    for (const auto& c : cases) {
        storeHideTime(c.hiddenAt);
        shower->update();
        EXPECT_EQ(shower->showCell(), c.shown) << c.hiddenAt.value_or(-1);
    }
}

// The undated avatar alone never shows, even with no hide time. Once a dated one at 50 is added,
// the undated one sorts after it, so the processing avatar decides the state.
TEST_F(AvatarCellStatusShowerTest, AnUndatedAvatarSortsLastAndAloneIsNeverShown) {
    addAvatarRecord({"undated", "finished", std::nullopt});
    start();
    EXPECT_FALSE(shower->showCell());
    storeHideTime(std::nullopt);
    shower->update();
    EXPECT_FALSE(shower->showCell());

    addAvatarRecord({"dated", "processing", 50});
    // The added record reaches the manager only through the main loop, so the test pumps until
    // there are two items.
    ASSERT_TRUE(pumpMainUntil([&] { return manager->items().size() == 2; }));
    shower->update();
    EXPECT_TRUE(shower->showCell());
    EXPECT_FALSE(shower->isReadyCell()) << "the dated, processing avatar is the newest";
}

TEST_F(AvatarCellStatusShowerTest, TheNewestAvatarsStatusPicksTheState) {
    addAvatarRecord({"older", "processing", 100});
    addAvatarRecord({"newest", "processing", 200});
    start();
    struct Case {
        std::optional<std::string> status;
        bool ready;
        bool failed;
    };
    // "downloading" and "finished" mean ready, and "failed" means failed. "processing", no status,
    // or an unknown status means neither. The cell stays shown because no hide time is stored.
    const Case cases[] = {{"processing", false, false}, {std::nullopt, false, false},
                          {"unexpected", false, false}, {"downloading", true, false},
                          {"finished", true, false},    {"failed", false, true}};
    // items() lists the newest first, so front() is the avatar made at 200.
    auto newest = manager->items().front();
    ASSERT_EQ(newest->id(), "newest");
    for (const auto& c : cases) {
        newest->setAvatarStatus(c.status);
        shower->update();
        EXPECT_EQ(shower->isReadyCell(), c.ready) << c.status.value_or("<none>");
        EXPECT_EQ(shower->isFailedCell(), c.failed) << c.status.value_or("<none>");
        EXPECT_TRUE(shower->showCell());
    }
}

TEST_F(AvatarCellStatusShowerTest, FollowsTheStoreAndClearsWhenTheLastAvatarIsDeleted) {
    // The hide time of 1e9 seconds comes after the old avatar's date of 100, so the cell starts
    // hidden.
    storeHideTime(1e9);  // hidden in 2001
    addAvatarRecord({"old", "finished", 100});
    start();
    EXPECT_FALSE(shower->showCell());

    // The newly saved avatar shows the cell and is ready, so its date falls at or after the stored
    // hide time.
    manager->saveAvatar("new", true);
    ASSERT_TRUE(pumpMainUntil([&] { return shower->showCell(); }));
    EXPECT_TRUE(shower->isReadyCell());

    ASSERT_TRUE(manager->deleteAvatar("new").ok());
    ASSERT_TRUE(manager->deleteAvatar("old").ok());
    ASSERT_TRUE(pumpMainUntil([&] { return manager->items().empty(); }));
    // With no avatars left, the shower goes back to showing nothing, and the ready and failed
    // flags clear too.
    ASSERT_TRUE(pumpMainUntil([&] { return !shower->showCell(); }));
    EXPECT_FALSE(shower->isReadyCell());
    EXPECT_FALSE(shower->isFailedCell());
}
