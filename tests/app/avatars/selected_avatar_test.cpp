// ctest-label: avatars
#include <gtest/gtest.h>

#include "app/avatars/avatar_available_models.h"
#include "app/avatars/avatar_manager.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/core/core_data_container.h"
#include "app/core/filer.h"
#include "app/dance/virtual_object.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "tests/support/avatar_records.h"
#include "tests/support/partner_service.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using korvane::test::addAvatarRecord;
using korvane::test::pumpMainUntil;
using korvane::test::setAvatarRecordStatus;
using platform::storage::UserDefaults;

namespace {

// The defaults key these tests read and write for the remembered avatar identifier. The test
// compares it as text.
constexpr const char* kRememberedKey = "keyLastAddedAvatarModelKey";

// Keeps the models' order, so a whole list can be compared in one expectation.
std::vector<std::string> identifiers(const std::vector<AvatarModel>& models) {
    std::vector<std::string> ids;
    for (const auto& model : models) ids.push_back(model.identifier);
    return ids;
}

// The services are built in the constructor but do not listen yet. This lets each test add records
// and defaults before the first store read.
class SelectedAvatarTest : public ::testing::Test {
  protected:
    SelectedAvatarTest() { startServices(); }

    // The services as the launch screen starts them.
    void startServices() {
        // Each service is made over the previous one: the available list over the manager, with
        // the one preset, and the selection over the available list.
        manager = AvatarManager::make(nullptr);
        available = AvatarAvailableModels::make(manager, {AvatarModel::preset("dorel_qubo_lie")});
        selected = SelectedAvatarModelManager::make(available);
        nodes.clear();
        // Only non-null nodes are recorded. The size of nodes therefore counts the nodes made, not
        // the clearings published when a selection goes away.
        nodeWatch = selected->virtualObjectPublisher().sink([this](const auto& node) {
            if (node) nodes.push_back(node);
        });
    }

    // A new process over the same home: new services, the store and defaults read again.
    void restart() {
        // The watch is cancelled first so teardown publishes nothing into nodes. The services are
        // dropped in reverse order of creation, and the loop is drained so their queued work runs
        // out before the defaults and container are reset and read again.
        nodeWatch.cancel();
        selected.reset();
        available.reset();
        manager.reset();
        platform::dispatch::main().drain();
        UserDefaults::resetStandard();
        resetPersistentContainer();
        startServices();
    }

    void listen() {
        available->startListen();
        selected->startListen();
    }

    // Lets every pending stage run (each stage takes one main-loop turn).
    void settle() {
        // The drain is bounded at eight turns. A chain of more than eight one-turn stages would
        // not finish within one settle.
        for (int turn = 0; turn < 8; ++turn) platform::dispatch::main().drain();
    }

    // Writes the fixture model to the path that the nodes' modelURL points at:
    // avatarsDirectory()/id/model_T.fbx.
    void writeModel(const std::string& id) {
        auto folder = avatarsDirectory() / id;
        ASSERT_TRUE(platform::storage::createFolders(folder).ok());
        ASSERT_TRUE(
            platform::storage::writeAtomically(folder / "model_T.fbx", test::partnerModelFixture())
                .ok());
    }

    test::TempHome home;
    std::shared_ptr<AvatarManager> manager;
    std::shared_ptr<AvatarAvailableModels> available;
    std::shared_ptr<SelectedAvatarModelManager> selected;
    std::vector<std::shared_ptr<VirtualObject>> nodes;
    platform::Cancellable nodeWatch;
};

}  // namespace

// Before listening, only the preset is known. After the first answer, the list holds the preset
// followed by the finished avatars, with the newer one (created 200) ahead of the older (100). The
// processing and failed records stay out.
TEST_F(SelectedAvatarTest, ThePresetComesFirstOnceTheStoreHasAnswered) {
    addAvatarRecord({"old", "finished", 100});
    addAvatarRecord({"making", "processing", 150});
    addAvatarRecord({"broken", "failed", 160});
    addAvatarRecord({"new", "finished", 200});
    EXPECT_EQ(identifiers(available->presetItems()), std::vector<std::string>{"dorel_qubo_lie"});

    listen();
    // Calling startListen a second time must not change the lists that follow.
    available->startListen();  // a second call changes nothing
    EXPECT_TRUE(available->items().empty()) << "nothing before the store's first list";
    ASSERT_TRUE(pumpMainUntil([&] { return available->items().size() == 3; }));
    EXPECT_EQ(identifiers(available->items()),
              (std::vector<std::string>{"dorel_qubo_lie", "new", "old"}));
    EXPECT_EQ(identifiers(available->userItems()), (std::vector<std::string>{"new", "old"}));
    EXPECT_EQ(available->items().front().sourceType, AvatarModel::DataSourceType::preset);

    // Once saved, "making" joins the list. The test expects it ahead of "new" even though its
    // record was created at 150.
    manager->saveAvatar("making", true);
    ASSERT_TRUE(pumpMainUntil([&] { return available->items().size() == 4; }));
    EXPECT_EQ(identifiers(available->items()),
              (std::vector<std::string>{"dorel_qubo_lie", "making", "new", "old"}));
}

// A store with only a processing avatar leaves just the preset: no avatar is selected and no node
// is made.
TEST_F(SelectedAvatarTest, WithoutFinishedAvatarsOnlyThePresetIsAvailableAndNothingIsSelected) {
    addAvatarRecord({"making", "processing", 150});
    listen();
    ASSERT_TRUE(pumpMainUntil([&] { return !available->items().empty(); }));
    settle();
    EXPECT_EQ(identifiers(available->items()), std::vector<std::string>{"dorel_qubo_lie"});
    EXPECT_FALSE(selected->avatarModel().has_value());
    EXPECT_EQ(selected->virtualObject(), nullptr);
}

TEST_F(SelectedAvatarTest, TheRememberedAvatarIsSelectedAgainAfterARestartWithAnUnloadedNode) {
    addAvatarRecord({"mine", "finished", 100});
    writeModel("mine");
    listen();
    ASSERT_TRUE(pumpMainUntil([&] { return available->items().size() == 2; }));
    // Index 1 is "mine", since index 0 is always the preset. select writes the identifier to
    // defaults at once, before any settling.
    selected->select(available->items()[1]);
    EXPECT_EQ(UserDefaults::standard().text(kRememberedKey), "mine");
    settle();
    ASSERT_NE(selected->virtualObject(), nullptr);

    // The new services have no selection in memory, so selecting "mine" again can only come from
    // the remembered key.
    restart();
    listen();
    ASSERT_TRUE(pumpMainUntil([&] { return selected->virtualObject() != nullptr; }));
    EXPECT_EQ(selected->avatarModel()->identifier, "mine");
    auto node = selected->virtualObject();
    EXPECT_EQ(node->modelURL(), avatarsDirectory() / "mine" / "model_T.fbx");
    EXPECT_EQ(node->name(), "Virtual object root node");
    settle();
    // A remembered avatar gets a node, but the node stays unloaded until loadVirtualObject is
    // called.
    EXPECT_EQ(node->info().loadingStatus, VirtualObject::LoadingType::notLoaded)
        << "loaded only when asked";

    selected->loadVirtualObject();
    EXPECT_EQ(node->info().loadingStatus, VirtualObject::LoadingType::notLoaded)
        << "loads on a later turn";
    ASSERT_TRUE(pumpMainUntil(
        [&] { return node->info().loadingStatus == VirtualObject::LoadingType::loaded; }));
    EXPECT_FALSE(selected->wantLoadedButNotExist());
}

// A load asked for before any node exists is held, which is what wantLoadedButNotExist reports,
// and it is spent on the first node made. A node made later for another avatar stays unloaded.
TEST_F(SelectedAvatarTest, ALoadAskedForBeforeAnyNodeLoadsOnlyTheFirstNodeMade) {
    addAvatarRecord({"mine", "finished", 100});
    addAvatarRecord({"other", "finished", 50});
    writeModel("mine");
    writeModel("other");
    ASSERT_TRUE(UserDefaults::standard().set(kRememberedKey, "mine").ok());
    listen();
    selected->loadVirtualObject();
    EXPECT_TRUE(selected->wantLoadedButNotExist());
    ASSERT_TRUE(pumpMainUntil([&] {
        auto node = selected->virtualObject();
        return node && node->info().loadingStatus == VirtualObject::LoadingType::loaded;
    }));
    EXPECT_FALSE(selected->wantLoadedButNotExist());

    // Index 2 is "other": the preset comes first, then "mine" (created 100), then "other" (created
    // 50).
    selected->select(available->items()[2]);
    ASSERT_TRUE(pumpMainUntil([&] { return nodes.size() == 2; }));
    settle();
    EXPECT_EQ(nodes[1]->modelURL(), avatarsDirectory() / "other" / "model_T.fbx");
    EXPECT_EQ(nodes[1]->info().loadingStatus, VirtualObject::LoadingType::notLoaded);

    // The getter last brought "mine"; after the next store change it brings "other", which
    // passes its duplicate filter: one more node.
    addAvatarRecord({"making", "processing", 300});
    ASSERT_TRUE(pumpMainUntil([&] { return nodes.size() == 3; }));
    // The third node loads the same model as the second, so it is a new node for "other" rather
    // than one for "mine".
    EXPECT_EQ(nodes[2]->modelURL(), nodes[1]->modelURL());
}

// An unrelated store change leaves the existing node alone. Each explicit selection makes a new
// node on the following turn, even when it selects the same avatar again.
TEST_F(SelectedAvatarTest, NodesAreMadeForEachSelectionButNotForUnrelatedStoreChanges) {
    addAvatarRecord({"mine", "finished", 100});
    ASSERT_TRUE(UserDefaults::standard().set(kRememberedKey, "mine").ok());
    listen();
    ASSERT_TRUE(pumpMainUntil([&] { return nodes.size() == 1; }));

    addAvatarRecord({"unrelated", "processing", 300});
    ASSERT_TRUE(pumpMainUntil([&] { return manager->items().size() == 2; }));
    settle();
    EXPECT_EQ(nodes.size(), 1u) << "the remembered avatar is still there: same node";

    auto mine = *selected->avatarModel();
    selected->select(mine);
    // select publishes the node one main-loop turn later, so the count is still 1 right after the
    // call.
    EXPECT_EQ(nodes.size(), 1u) << "the node follows on the next turn";
    settle();
    selected->select(mine);
    settle();
    EXPECT_EQ(nodes.size(), 3u) << "selecting the same avatar twice makes two nodes";

    // The getter's last value was "mine" before the selections; a store change brings
    // "mine" again, which the duplicate filter drops.
    setAvatarRecordStatus("unrelated", "downloading");
    ASSERT_TRUE(
        pumpMainUntil([&] { return manager->items().front()->avatarStatus() == "downloading"; }));
    settle();
    // The status change reached the store (checked above), yet no node was added, so the count
    // holds at three.
    EXPECT_EQ(nodes.size(), 3u);
}

// A remembered preset identifier is matched against the presets too, not only against the user's
// avatars.
TEST_F(SelectedAvatarTest, ARememberedPresetIdentifierSelectsThePreset) {
    ASSERT_TRUE(UserDefaults::standard().set(kRememberedKey, "dorel_qubo_lie").ok());
    listen();
    ASSERT_TRUE(pumpMainUntil([&] { return selected->avatarModel().has_value(); }));
    EXPECT_EQ(selected->avatarModel()->sourceType, AvatarModel::DataSourceType::preset);
}

// Deletion clears the selection and then the node, each on a later turn, so the test waits for
// both. The remembered key keeps "mine".
TEST_F(SelectedAvatarTest, DeletingTheSelectedAvatarClearsTheSelectionButNotTheRememberedKey) {
    addAvatarRecord({"mine", "finished", 100});
    ASSERT_TRUE(UserDefaults::standard().set(kRememberedKey, "mine").ok());
    listen();
    ASSERT_TRUE(pumpMainUntil([&] { return selected->virtualObject() != nullptr; }));

    ASSERT_TRUE(manager->deleteAvatar("mine").ok());
    ASSERT_TRUE(pumpMainUntil([&] { return !selected->avatarModel().has_value(); }));
    ASSERT_TRUE(pumpMainUntil([&] { return selected->virtualObject() == nullptr; }));
    EXPECT_EQ(UserDefaults::standard().text(kRememberedKey), "mine");
}

// Deleting the selected avatar leaves no selection and no node, however it was selected:
// remembered at launch, or chosen in this session (then the getter brought none or another
// avatar before, and brings none after). Deleting another avatar keeps the selection. Each
// case is a walk of selections and deletions, checked after every step.
struct SelectionStep {
    // select picks the avatar from the available list. remove deletes it through the manager and
    // waits until it has left that list.
    enum class Action { select, remove };
    Action action;
    std::string avatar;
    // std::nullopt means nothing is selected and no node exists once the step has settled.
    std::optional<std::string> selectedAfter;  // the selection once the step has settled
};

struct DeletionCase {
    const char* name;
    // std::nullopt means no key is set before the services listen.
    std::optional<std::string> rememberedAtLaunch;
    std::vector<SelectionStep> steps;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const DeletionCase& walk, std::ostream* out) {
    *out << walk.name;
}

class SelectedAvatarDeletionTest : public SelectedAvatarTest,
                                   public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(SelectedAvatarDeletionTest, ADeletedAvatarLeavesTheSelectionHoweverItWasSelected) {
    const auto& walk = GetParam();
    addAvatarRecord({"mine", "finished", 100});
    addAvatarRecord({"other", "finished", 50});
    writeModel("mine");
    writeModel("other");
    if (walk.rememberedAtLaunch) {
        ASSERT_TRUE(UserDefaults::standard().set(kRememberedKey, *walk.rememberedAtLaunch).ok());
    }
    listen();
    // Three items means the preset and both finished avatars are listed, so every step below can
    // find its avatar.
    ASSERT_TRUE(pumpMainUntil([&] { return available->items().size() == 3; }));
    settle();
    // Something is selected at launch exactly when a key was remembered. The remembered "other"
    // case starts with "other" selected.
    ASSERT_EQ(selected->avatarModel().has_value(), walk.rememberedAtLaunch.has_value());

    auto isAvailable = [&](const std::string& id) {
        for (const auto& model : available->items())
            if (model.identifier == id) return true;
        return false;
    };
    for (size_t index = 0; index < walk.steps.size(); ++index) {
        const auto& step = walk.steps[index];
        SCOPED_TRACE("step " + std::to_string(index + 1) + ": " +
                     (step.action == SelectionStep::Action::select ? "select " : "delete ") +
                     step.avatar);
        if (step.action == SelectionStep::Action::select) {
            std::optional<AvatarModel> chosen;
            for (const auto& model : available->items())
                if (model.identifier == step.avatar) chosen = model;
            // A select step must name an avatar that is available at that moment. Selecting a
            // deleted one fails here.
            ASSERT_TRUE(chosen);
            selected->select(*chosen);
        } else {
            ASSERT_TRUE(manager->deleteAvatar(step.avatar).ok());
            // Deletion reaches the available list only on later turns, so the step waits for it
            // before settling.
            ASSERT_TRUE(pumpMainUntil([&] { return !isAvailable(step.avatar); }));
        }
        settle();

        const auto avatar = selected->avatarModel();
        const auto node = selected->virtualObject();
        if (!step.selectedAfter) {
            EXPECT_FALSE(avatar) << "still selected: " << avatar->identifier;
            EXPECT_EQ(node, nullptr);
            continue;
        }
        ASSERT_TRUE(avatar);
        EXPECT_EQ(avatar->identifier, *step.selectedAfter);
        ASSERT_NE(node, nullptr);
        // The node must be made for the current selection: its model is that avatar's body file.
        EXPECT_EQ(node->modelURL(), avatar->bodyURL);
    }
    // The remembered identifier is the last one chosen; a deletion leaves it.
    std::optional<std::string> remembered = walk.rememberedAtLaunch;
    for (const auto& step : walk.steps)
        if (step.action == SelectionStep::Action::select) remembered = step.avatar;
    EXPECT_EQ(UserDefaults::standard().text(kRememberedKey), remembered);
}

using Action = SelectionStep::Action;
// Each case's name becomes its test name through the lambda, so names must stay unique and be
// valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    WaysOfSelecting, SelectedAvatarDeletionTest,
    ::testing::Values(
        DeletionCase{"RememberedAtLaunch", "mine", {{Action::remove, "mine", std::nullopt}}},
        DeletionCase{"ChosenWithNothingRememberedAtLaunch",
                     std::nullopt,
                     {{Action::select, "mine", "mine"}, {Action::remove, "mine", std::nullopt}}},
        DeletionCase{"ChosenOverAnotherRememberedAtLaunch",
                     "other",
                     {{Action::select, "mine", "mine"}, {Action::remove, "mine", std::nullopt}}},
        DeletionCase{"ChosenAgainAfterItWasRememberedAtLaunch",
                     "mine",
                     {{Action::select, "mine", "mine"}, {Action::remove, "mine", std::nullopt}}},
        DeletionCase{"ChosenAfterThePreset",
                     std::nullopt,
                     {{Action::select, "dorel_qubo_lie", "dorel_qubo_lie"},
                      {Action::select, "mine", "mine"},
                      {Action::remove, "mine", std::nullopt}}},
        DeletionCase{"TwoChosenAndDeletedInTurn",
                     std::nullopt,
                     {{Action::select, "mine", "mine"},
                      {Action::remove, "mine", std::nullopt},
                      {Action::select, "other", "other"},
                      {Action::remove, "other", std::nullopt}}},
        DeletionCase{"AnotherAvatarDeleted",
                     std::nullopt,
                     {{Action::select, "mine", "mine"}, {Action::remove, "other", "mine"}}}),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return info.param.name; });
