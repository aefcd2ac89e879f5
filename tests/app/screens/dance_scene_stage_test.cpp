// ctest-label: dance-screens
#include "app/screens/dance_scene_stage.h"

#include <gtest/gtest.h>

#include "app/dance/virtual_object.h"
#include "app/screens/dances_preview_view_model.h"
#include "platform/dispatch/main_loop.h"
#include "screens_test_support.h"
#include "tests/support/production_fixture.h"
#include "tests/support/temp_home.h"

using namespace korvane;
namespace fs = std::filesystem;
namespace scene = platform::scene;

namespace {

// Every animation key below a node, and the animation events of its players.
void collectAnimations(const scene::NodePtr& node, std::vector<std::string>& keys,
                       std::vector<scene::AnimationEvent>& events) {
    // Each animation key on this node is kept, and its player's events are added only when the
    // player exists and carries an animation; the children are then walked depth-first, so the
    // lists cover the whole tree below the node.
    for (const auto& key : node->animationKeys()) {
        keys.push_back(key);
        auto player = node->animationPlayer(key);
        if (player && player->animation())
            for (const auto& event : player->animation()->animationEvents) events.push_back(event);
    }
    for (const auto& child : node->childNodes()) collectAnimations(child, keys, events);
}

class DanceSceneStageTest : public ::testing::Test {
  protected:
    DanceSceneStageTest() {
        // The item dictionary is read, changed and assigned back whole, so the store holds the
        // fixture's dance under the test's dance.
        auto items = store->itemDictionary.get();
        items.insert_or_assign(salsa, fixture.dance());
        store->itemDictionary = items;
        // The pager model gets a one-dance list with that dance selected, and the stage draws into
        // this test's scene view.
        model = DancesPreviewViewModel::make({salsa}, salsa, store, {});
        stage = DanceSceneStage::make(sceneView, model);
        // Only reports of true are counted, and the subscription lives in starts for as long as
        // the fixture does.
        starts = model->isAnimationStarted.publisher().sink([this](const bool& started) {
            if (started) ++startReports;
        });
        // Set back to zero after subscribing, so nothing delivered during subscription counts as a
        // start.
        startReports = 0;
    }

    test::TempHome home;
    test::ProductionFixture fixture{home.root() / "fixture"};
    DanceModel salsa = test::makeDance("dance");
    std::shared_ptr<DataStore> store = DataStore::make();
    std::shared_ptr<DancesPreviewViewModel> model;
    std::shared_ptr<DefaultSceneView> sceneView = std::make_shared<DefaultSceneView>();
    std::shared_ptr<DanceSceneStage> stage;
    platform::Cancellable starts;
    int startReports = 0;
};

}  // namespace

TEST_F(DanceSceneStageTest, AnimationKeyComesFromTheFileName) {
    // The key is the file name without folder or extension plus "-1":
    // "/cache/animations/tango.fbx" gives "tango-1".
    EXPECT_EQ(danceAnimationKey("/cache/animations/tango.fbx"), "tango-1");
    EXPECT_EQ(danceAnimationKey("salsa.fbx"), "salsa-1");
}

TEST_F(DanceSceneStageTest, StagingAppliesTheLoopingDanceAndCountsItsStarts) {
    auto avatar = VirtualObject::make(fixture.files.avatar);  // not loaded yet
    PreparedScene prepared{fixture.dance(), avatar};
    model->preparedScene = prepared;
    // The avatar is not loaded yet, so staging itself must load it before putting it into the
    // scene view.
    ASSERT_TRUE(stage->stage(prepared));

    EXPECT_EQ(avatar->info().loadingStatus, VirtualObject::LoadingType::loaded);
    EXPECT_EQ(sceneView->object(), avatar);
    EXPECT_TRUE(model->isAnimationAdded.get());
    EXPECT_EQ(startReports, 1);  // staging reports the first start itself
    EXPECT_EQ(stage->startCounter(), 1);
    // The fixture dance moves for two seconds, so one loop lasts about 2.0 s.
    EXPECT_NEAR(stage->loopDuration(), 2.0, 0.05);

    std::vector<std::string> keys;
    std::vector<scene::AnimationEvent> events;
    collectAnimations(sceneView->scene()->rootNode(), keys, events);
    ASSERT_FALSE(keys.empty());
    for (const auto& key : keys) EXPECT_TRUE(key.ends_with("-animationKey")) << key;
    ASSERT_EQ(events.size(), 1u);  // on the first track only
    EXPECT_EQ(events[0].keyTime, 0.0f);
    // Only the first key's player is checked; the break below ends the loop after it.
    for (const auto& key : keys) {
        // Loops for good.
        auto player = [&]() -> scene::AnimationPlayerPtr {
            std::function<scene::AnimationPlayerPtr(const scene::NodePtr&)> find =
                [&](const scene::NodePtr& node) -> scene::AnimationPlayerPtr {
                if (auto found = node->animationPlayer(key)) return found;
                for (const auto& child : node->childNodes())
                    if (auto found = find(child)) return found;
                return nullptr;
            };
            return find(sceneView->scene()->rootNode());
        }();
        ASSERT_TRUE(player);
        // A repeat count of the float maximum makes the animation repeat without end.
        EXPECT_EQ(player->animation()->timing.repeatCount, std::numeric_limits<float>::max());
        break;
    }

    // The event at the first start meets counter 1 and is skipped; every later loop reports.
    events[0].handler();
    EXPECT_EQ(startReports, 1);
    events[0].handler();
    EXPECT_EQ(startReports, 2);
    events[0].handler();
    EXPECT_EQ(startReports, 3);
    // Three handler calls after staging's count of 1 give 4, while only two of them reported a
    // start.
    EXPECT_EQ(stage->startCounter(), 4);

    // A loop of the old dance after the pager's scene went away reports nothing.
    model->preparedScene = std::nullopt;
    events[0].handler();
    EXPECT_EQ(startReports, 3);

    // Staging again replaces the animation: one event, the counter starts afresh.
    model->preparedScene = prepared;
    // Staging the same dance again must leave one event in the tree and set the counter back to 1.
    ASSERT_TRUE(stage->stage(prepared));
    keys.clear();
    events.clear();
    collectAnimations(sceneView->scene()->rootNode(), keys, events);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(stage->startCounter(), 1);
}

TEST_F(DanceSceneStageTest, AFileWithoutTheAnimationStagesNothingNew) {
    auto avatar = VirtualObject::make(fixture.files.avatar);
    auto renamed = fixture.dance();
    // The avatar file has no animation in it, so staging fails and leaves the model and scene view
    // untouched.
    renamed.animationURL = fixture.files.avatar;  // a model without any animation
    EXPECT_FALSE(stage->stage(PreparedScene{renamed, avatar}));
    EXPECT_FALSE(model->isAnimationAdded.get());
    EXPECT_EQ(startReports, 0);
    EXPECT_FALSE(sceneView->object());

    // A path with no file behind it must fail the same way.
    renamed.animationURL = home.root() / "missing.fbx";
    EXPECT_FALSE(stage->stage(PreparedScene{renamed, avatar}));
}
