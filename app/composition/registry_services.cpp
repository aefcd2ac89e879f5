// The registry's services for the classes that take theirs as arguments: each Services
// struct's fromRegistry() lives here, in the composition root, so that a subsystem never
// reaches the registry itself.
#include "app/avatars/avatars_view_model.h"
#include "app/capture/screens/create_avatar_view_model.h"
#include "app/composition/service_locator.h"
#include "app/core/core_data_container.h"
#include "app/engagement/notification_schedule.h"
#include "app/engagement/remote_notification.h"
#include "app/qubo/avatar_storer.h"
#include "app/qubo/avatar_uploader.h"
#include "app/qubo/operations/qubo_avatar_full_creation_operation.h"
#include "app/qubo/qubo_clock.h"

namespace korvane {

AvatarsViewModel::Services AvatarsViewModel::Services::fromRegistry() {
    auto& registry = ServiceLocator::shared();
    Services services;
    services.selectedAvatarModelManager = registry.selectedAvatarModelManager();
    services.avatarManager = registry.avatarManager();
    services.avatarAvailableModels = registry.avatarAvailableModels();
    services.defaultPreset = registry.defaultPreset();
    return services;
}

CreateAvatarViewModel::Services CreateAvatarViewModel::Services::fromRegistry() {
    auto& registry = ServiceLocator::shared();
    Services services;
    AvatarStorer* storer = &registry.avatarStorer();
    services.storeScan = [storer](const UserScan& scan) { return storer->store(scan); };
    services.accessChecker = registry.accessChecker();
    return services;
}

QuboAvatarFullCreationOperation::Services
QuboAvatarFullCreationOperation::Services::fromRegistry() {
    auto& registry = ServiceLocator::shared();
    Services services;
    services.quboProvider = registry.quboProvider();
    services.quboUser = &registry.quboUser();
    services.remoteNotification = registry.remoteNotification();
    services.notificationSchedule = &registry.notificationScheduleManager();
    services.container = &persistentContainer();
    services.clock = quboClock();
    return services;
}

AvatarUploader::Services AvatarUploader::Services::fromRegistry() {
    Services services;
    services.avatarManager = ServiceLocator::shared().avatarManager();
    services.creation = QuboAvatarFullCreationOperation::Services::fromRegistry();
    return services;
}

}  // namespace korvane
