// The production's services from the app's registry. The command sits above the composition
// root, so it fills its own services here.
#include "app/cli/produce_command.h"
#include "app/composition/service_locator.h"
#include "app/dance/tabs_query.h"

namespace korvane {

template <>
ProduceServices fromRegistry<ProduceServices>() {
    auto& registry = ServiceLocator::shared();
    ProduceServices services;
    services.avatarAvailableModels = registry.avatarAvailableModels();
    services.selectedAvatarModelManager = registry.selectedAvatarModelManager();
    services.defaultAvatarId = registry.defaultPreset().front().identifier;
    services.makeCatalogue = [] { return TabsQuery::make(TabsLocationListener::shared()); };
    return services;
}

}  // namespace korvane
