// ctest-label: avatars
#include <gtest/gtest.h>

#include "app/avatars/avatar_available_models.h"
#include "app/avatars/avatar_cell_status_shower.h"
#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatars_view_model.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/composition/from_registry.h"
#include "app/composition/service_locator.h"
#include "tests/support/avatar_records.h"
#include "tests/support/partner_service_fixture.h"

using namespace korvane;
using korvane::test::pumpMainUntil;

// Each registry accessor returns the same instance on every call. Getting the registry's services
// has already started the avatar store listening. The default preset list holds only
// "dorel_qubo_lie", and the available models report that same list.
TEST(AvatarServices, TheRegistryKeepsOneOfEachAndSharesTheStore) {
    test::PartnerTestEnvironment env;
    auto& registry = ServiceLocator::shared();
    auto store = registry.avatarManager();
    EXPECT_EQ(registry.avatarManager(), store);
    EXPECT_EQ(registry.avatarAvailableModels(), registry.avatarAvailableModels());
    EXPECT_EQ(registry.avatarCellStatusShower(), registry.avatarCellStatusShower());
    EXPECT_EQ(registry.selectedAvatarModelManager(), registry.selectedAvatarModelManager());
    EXPECT_TRUE(store->alreadyStartListen()) << "the hint status starts the store";

    auto presets = registry.defaultPreset();
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0], AvatarModel::preset("dorel_qubo_lie"));
    EXPECT_EQ(registry.avatarAvailableModels()->presetItems(), presets);
}

// Two entries come before the stored avatar, so "A" sits at index 2 of a three-item list.
TEST(AvatarServices, AListMadeFromTheRegistryFollowsTheRegistrysStore) {
    test::PartnerTestEnvironment env;
    test::addAvatarRecord({"A", "finished", 100});
    auto model = AvatarsViewModel::make(AvatarsViewModel::Screen::tabBar, {},
                                        fromRegistry<AvatarsViewModel::Services>());
    ASSERT_TRUE(pumpMainUntil([&] { return model->items().size() == 3; }));
    EXPECT_EQ(model->items()[2].avatarModel()->identifier, "A");

    // The save goes through the registry's shared manager with no callback. The list made from the
    // registry picks up the new processing entry for "B" at index 2, ahead of "A".
    ServiceLocator::shared().avatarManager()->saveAvatar("B", false);
    ASSERT_TRUE(pumpMainUntil([&] { return model->items().size() == 4; }));
    EXPECT_EQ(model->items()[2], AvatarItemModel::processing("B"));
}
