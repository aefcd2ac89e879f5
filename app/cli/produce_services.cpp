// The production's services from the app's registry. The command sits above the composition
// root, so it fills its own services here.
#include "app/cli/produce_command.h"
#include "app/composition/service_locator.h"

namespace korvane {

template <>
ProduceServices fromRegistry<ProduceServices>() {
    auto& registry = ServiceLocator::shared();
    ProduceServices services;
    services.avatarAvailableModels = registry.avatarAvailableModels();
    services.selectedAvatarModelManager = registry.selectedAvatarModelManager();
    services.defaultAvatarId = registry.defaultPreset().front().identifier;
    return services;
}

}  // namespace korvane
