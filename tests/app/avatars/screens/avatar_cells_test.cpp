// ctest-label: avatar-screens
#include <gtest/gtest.h>

#include "app/avatars/screens/avatar_cells.h"
#include "app/ui/circle_progress.h"
#include "app/ui/theme_button.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/host/pasteboard.h"
#include "platform/ui/media/vector_animation_view.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace std::chrono_literals;

namespace {

// Stands in for both cell delegates and only records: each delete request keeps the identifier and
// the analytics properties it came with, retakes are counted, and shared folders are listed in
// order.
struct RecordingDelegate : AvatarCellDelegate, AvatarFailedCellDelegate {
    std::vector<std::pair<std::string, PeAnalytics::Properties>> deletes;
    int retakes = 0;
    std::vector<std::filesystem::path> shared;
    void showDeleteAlert(const std::string& id, const PeAnalytics::Properties& params) override {
        deletes.emplace_back(id, params);
    }
    void shareAvatar(const std::filesystem::path& folder) override { shared.push_back(folder); }
    void retake() override { ++retakes; }
};

class AvatarCellsTest : public ::testing::Test {
  protected:
    // Each test gets its own temporary home, so nothing a cell reads or writes outlives the test.
    test::TempHome home;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// A preset tile offers neither removal nor sharing. A server avatar offers removal and passes its
// own identifier and analytics to the delegate. Once reused, the tile has no item, so the same tap
// reaches nothing.
TEST_F(AvatarCellsTest, PresetsCannotBeRemovedAndUserAvatarsPassTheirIdAndProperties) {
    auto cell = AvatarCell::create();
    cell->configure(AvatarModel::preset("dorel_qubo_lie"), delegate);
    EXPECT_TRUE(cell->removeButton()->isHidden());
    EXPECT_FALSE(cell->hasShareButton());

    AvatarModel mine = AvatarModel::preset("MINE");
    // Only the source type changes here. That is what turns the preset-built model into a
    // removable one, since the remove button then shows.
    mine.sourceType = AvatarModel::DataSourceType::server;
    mine.analyticParams = {{PeAnalytics::PropertyKey::avatar_id, std::string("MINE")}};
    cell->configure(mine, delegate);
    EXPECT_FALSE(cell->removeButton()->isHidden());
    // Tapping is simulated by sending touchUpInside straight to the button.
    cell->removeButton()->sendActions(platform::ui::ControlEvent::touchUpInside);
    ASSERT_EQ(delegate->deletes.size(), 1u);
    EXPECT_EQ(delegate->deletes[0].first, "MINE");
    EXPECT_EQ(delegate->deletes[0].second, mine.analyticParams);

    cell->prepareForReuse();  // emptied: no item, no delegate call
    EXPECT_FALSE(cell->item());
    cell->removeButton()->sendActions(platform::ui::ControlEvent::touchUpInside);
    EXPECT_EQ(delegate->deletes.size(), 1u);
}

// updateSelection is called after each setSelectedCell, and the border is checked only after it.
// Selected means a border width of 4, unselected means 0.
TEST_F(AvatarCellsTest, SelectionDrawsAFourPointBorder) {
    auto cell = std::make_shared<AddAvatarCell>();
    cell->setSelectedCell(true);
    cell->updateSelection();
    EXPECT_EQ(cell->backgroundView()->borderWidth(), 4);
    cell->setSelectedCell(false);
    cell->updateSelection();
    EXPECT_EQ(cell->backgroundView()->borderWidth(), 0);
}

// With no item and no delegate, copyInfo writes nothing. With the item, the partner and scan ids
// fill "avatar: …, scan: …". Removal passes the first field of AvatarFailInfo with empty
// properties, and retake reaches the delegate once.
TEST_F(AvatarCellsTest, AFailedTileRemovesByKeyRetakesAndCopiesThePartnerIds) {
    auto cell = AvatarFailedCell::create();
    auto pasteboard = std::make_shared<platform::ui::MemoryPasteboard>();
    cell->setPasteboard(pasteboard);
    cell->copyInfo();  // no item, no delegate: nothing
    EXPECT_FALSE(pasteboard->string());
    cell->setItem(AvatarFailInfo{"KEY", "partner-a", "scan-b"});
    cell->setDelegate(delegate);
    cell->copyInfo();
    EXPECT_EQ(pasteboard->string(), "avatar: partner-a, scan: scan-b");
    cell->removeButton()->sendActions(platform::ui::ControlEvent::touchUpInside);
    ASSERT_EQ(delegate->deletes.size(), 1u);
    EXPECT_EQ(delegate->deletes[0].first, "KEY");
    EXPECT_TRUE(delegate->deletes[0].second.empty());
    cell->retakeButton()->sendActions(platform::ui::ControlEvent::touchUpInside);
    EXPECT_EQ(delegate->retakes, 1);
}

// ManualTime drives the cell's timer, and the store reader counts its calls, so every tick shows
// up as one read.
TEST_F(AvatarCellsTest, AProcessingTileTicksOnlyWhileProcessingAndForgetsAnotherAvatarsTime) {
    platform::dispatch::ManualTime time;
    const auto now = std::chrono::system_clock::now();
    ScanStatusResponse estimate;
    estimate.etaMinutes = 10;
    std::map<std::string, ProcessingAvatarProgress::Stored> store;
    // The stored entry for A started five minutes ago with a ten-minute estimate.
    store["A"] = {now - 5min, estimate};
    int reads = 0;
    auto cell = std::make_shared<ProcessingAvatarCell>([&](const std::string& id) {
        ++reads;
        return store.count(id) ? store[id] : ProcessingAvatarProgress::Stored{};
    });
    // The second argument false means not downloading. The cell then runs its timer, shows the
    // ring and hides the download animation.
    cell->configure("A", false);
    EXPECT_TRUE(cell->timerRunning());
    EXPECT_FALSE(cell->circleProgress()->isHidden());
    EXPECT_TRUE(cell->downloadingAnimationView()->isHidden());
    time.advance(200ms);  // the first tick
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(cell->subtitleLabel()->isHidden());  // the estimate has no start time

    cell->configure("A", true);  // downloading: the animation, no ring, no timer
    EXPECT_FALSE(cell->timerRunning());
    EXPECT_TRUE(cell->circleProgress()->isHidden());
    EXPECT_FALSE(cell->downloadingAnimationView()->isHidden());
    EXPECT_FALSE(cell->subtitleLabel()->isHidden());
    // With the timer stopped, a whole second passes without a read, and the count stays at the one
    // from the earlier tick.
    time.advance(1s);
    EXPECT_EQ(reads, 1);

    cell->configure("B", false);  // reused for an avatar the store does not know
    // B is not in the store, so the reader returns a default Stored. With nothing to show, the
    // subtitle stays hidden.
    cell->updateProgress(now);
    EXPECT_TRUE(cell->subtitleLabel()->isHidden());
    cell->prepareForReuse();
    EXPECT_FALSE(cell->timerRunning());

    cell->configure("A", false);
    // The weak pointer expiring on reset shows that nothing else, the timer included, keeps the
    // cell alive.
    std::weak_ptr<ProcessingAvatarCell> gone = cell;
    cell.reset();  // the timer goes with the cell
    EXPECT_TRUE(gone.expired());
    // The clock advances after the cell is gone, so any tick still scheduled would run now.
    time.advance(1s);
}

}  // namespace
