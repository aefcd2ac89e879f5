// ctest-label: dance-screens
#include <gtest/gtest.h>

#include <thread>

#include "app/dance/virtual_object.h"
#include "app/screens/dances_preview_view_model.h"
#include "platform/dispatch/main_loop.h"
#include "screens_test_support.h"
#include "tests/support/temp_home.h"

using namespace korvane;

TEST(PagerSnapping, ReleasedSwipesRestOnWholeCards) {
    // A 390-point screen: cards 338 wide, 12 apart (a page of 350), side inset 26.
    const double inset = pagerSideInset(390, 338);
    ASSERT_EQ(inset, 26);
    struct Case {
        double offset;
        double velocity;
        double expected;
    };
    const Case cases[] = {
        {525, 0, 674},    // p = 1.5 rounds away from zero: card 2
        {525, 4, 674},    // b = 2, bonus 1.2 → 1 is dropped
        {525, 6, 1374},   // bonus 1.8 → 2: card 4
        {525, 10, 1724},  // bonus 3: card 5
        {525, -4, 324},   // b = 1 (down), bonus −1.2 → −1 dropped
        {525, -7, -376},  // b = 1, bonus −2.1 → −2: past the start, not clamped
        {700, 0, 674},    // exactly on card 2
        {700, 0.1, 674},  // ceil of a whole number stays
        {-175, 0, -376},  // p = −0.5 rounds away from zero: −1
        {340, 0, 324},    // nearest at rest
    };
    for (const auto& c : cases) {
        PagerGeometry geometry{338, 12, c.offset, inset};
        EXPECT_DOUBLE_EQ(pagerTargetOffset(geometry, c.velocity), c.expected)
            << c.offset << " at " << c.velocity;
    }
}

TEST(PagerSnapping, TheClosestCardWinsAndTiesKeepTheFirst) {
    EXPECT_EQ(closestCardIndex({}, 100), std::nullopt);
    EXPECT_EQ(closestCardIndex({10, 90, 300}, 100), 1u);
    EXPECT_EQ(closestCardIndex({80, 120}, 100), 0u);  // equal distances
    EXPECT_EQ(closestCardIndex({120, 80}, 100), 0u);
}

TEST(PreparedSceneEquality, SameDanceIdAndSameModelFile) {
    auto one = VirtualObject::make("/avatars/one.fbx");
    auto sameFile = VirtualObject::make("/avatars/one.fbx");
    auto other = VirtualObject::make("/avatars/two.fbx");
    auto salsa = test::parsedDance("salsa");
    auto salsaAgain = test::parsedDance("salsa");
    salsaAgain.soundUrl = "/elsewhere/sound.mp4";  // another load of the same dance
    auto tango = test::parsedDance("tango");
    EXPECT_EQ((PreparedScene{salsa, one}), (PreparedScene{salsaAgain, sameFile}));
    EXPECT_NE((PreparedScene{salsa, one}), (PreparedScene{tango, one}));
    EXPECT_NE((PreparedScene{salsa, one}), (PreparedScene{salsa, other}));
}

class DancesPreviewModelTest : public ::testing::Test {
  protected:
    struct Delegate : DancesPreviewViewModelDelegate {
        void didScrollToDance(const DanceModel& dance) override { scrolled.push_back(dance); }
        void soundControlTapped() override { ++taps; }
        std::vector<DanceModel> scrolled;
        int taps = 0;
    };

    test::TempHome home;
    std::shared_ptr<DataStore> store = DataStore::make();
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
};

TEST_F(DancesPreviewModelTest, AnimationStartsAreReportedOnTheMainLoopForTheSceneShown) {
    auto salsa = test::makeDance("salsa");
    auto items = store->itemDictionary.get();
    items.insert_or_assign(salsa, test::parsedDance("salsa"));
    store->itemDictionary = items;
    auto model = DancesPreviewViewModel::make({salsa}, salsa, store, delegate);

    int starts = 0;
    auto counting = model->isAnimationStarted.publisher().sink([&](const bool& started) {
        if (started) ++starts;
    });
    model->animationStarted("salsa");  // no scene yet
    EXPECT_EQ(starts, 0);
    model->preparedScene = PreparedScene{test::parsedDance("salsa"), VirtualObject::make("/a.fbx")};
    model->animationStarted("salsa");
    model->animationStarted("salsa");  // true over true publishes again
    EXPECT_EQ(starts, 2);
    model->animationStarted("tango");  // another dance's loop
    EXPECT_EQ(starts, 2);

    // From the scene's event thread: the flag is set on the main loop.
    std::thread([&] { model->animationStarted("salsa"); }).join();
    EXPECT_EQ(starts, 2);
    platform::dispatch::main().drain();
    EXPECT_EQ(starts, 3);

    // The card's mute control and the resting strip reach the preview model.
    model->soundControlTapped();
    model->didScrollToDance(salsa);
    EXPECT_EQ(delegate->taps, 1);
    ASSERT_EQ(delegate->scrolled.size(), 1u);
    delegate.reset();
    model->soundControlTapped();  // the preview model is gone: nothing happens
}

TEST_F(DancesPreviewModelTest, ACardThatLeavesStopsItsOwnDownloadAndComesBackToIt) {
    auto groove = test::makeUnpreparableDance("groove");
    auto model = DancesPreviewViewModel::make({groove}, groove, store, delegate);
    EXPECT_TRUE(store->isLoading(groove.identifier));  // the selected dance loads at once
    bool delivered = false;
    model->parsedDance(groove, [&](const ParsedDanceModel&) { delivered = true; });
    EXPECT_TRUE(store->cancelLoading(groove.identifier));
    EXPECT_FALSE(store->isLoading(groove.identifier));
    EXPECT_FALSE(store->cancelLoading(groove.identifier));  // nothing left to stop
    platform::dispatch::main().drain();
    EXPECT_FALSE(delivered);
    store->load(groove);  // scrolling back starts it again
    EXPECT_TRUE(store->isLoading(groove.identifier));
    store->cancelAll();
}
