// The registry's services for the developer's scene viewer.
#include "app/composition/from_registry.h"
#include "app/composition/service_locator.h"
#include "platform/base/fatal.h"

namespace korvane {

template <>
SceneViewController::Services fromRegistry<SceneViewController::Services>() {
    auto& registry = ServiceLocator::shared();
    // front() below needs at least one preset, so an empty list ends the process here with a
    // message instead of reading past the end.
    if (registry.defaultPreset().empty())
        platform::fatal("SceneViewController needs a preset avatar in the registry");
    SceneViewController::Services services;
    services.preset = registry.defaultPreset().front();
    services.avatarAvailableModels = registry.avatarAvailableModels();
    return services;
}

}  // namespace korvane
