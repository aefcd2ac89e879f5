// The registry's services for the developer's scene viewer.
#include "app/composition/service_locator.h"
#include "app/dance/screens/scene_view_controller.h"
#include "platform/base/fatal.h"

namespace korvane {

SceneViewController::Services SceneViewController::Services::fromRegistry() {
    auto& registry = ServiceLocator::shared();
    if (registry.defaultPreset().empty())
        platform::fatal("SceneViewController needs a preset avatar in the registry");
    Services services;
    services.preset = registry.defaultPreset().front();
    services.avatarAvailableModels = registry.avatarAvailableModels();
    return services;
}

}  // namespace korvane
