#pragma once
// The avatars list's services as the tests of its screens and model stage them: the user's
// avatars from `manager`, the shipped preset as the default avatar, and a selection that
// follows the available models. Tests set the timeouts they need on the result.

#include <memory>
#include <utility>

#include "app/avatars/avatar_available_models.h"
#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatars_view_model.h"
#include "app/avatars/selected_avatar_model_manager.h"

namespace korvane::test {

inline AvatarsViewModel::Services presetAvatarServices(std::shared_ptr<AvatarManager> manager) {
    AvatarsViewModel::Services services;
    services.avatarManager = std::move(manager);
    services.defaultPreset = {AvatarModel::preset("dorel_qubo_lie")};
    services.avatarAvailableModels =
        AvatarAvailableModels::make(services.avatarManager, services.defaultPreset);
    services.selectedAvatarModelManager =
        SelectedAvatarModelManager::make(services.avatarAvailableModels);
    return services;
}

}  // namespace korvane::test
