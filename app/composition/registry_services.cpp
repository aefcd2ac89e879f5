// The registry's services for the avatar library, capture and the partner (fromRegistry,
// from_registry.h).
#include "app/composition/from_registry.h"
#include "app/composition/service_locator.h"
#include "app/core/core_data_container.h"
#include "app/engagement/notification_schedule.h"
#include "app/engagement/remote_notification.h"
#include "app/qubo/avatar_storer.h"
#include "app/qubo/avatar_uploader.h"
#include "app/qubo/operations/qubo_avatar_full_creation_operation.h"
#include "app/qubo/qubo_clock.h"

namespace korvane {

// Fills the avatar library's services from the shared registry; each accessor makes its service on
// the first call and returns the kept one afterwards, so every screen gets the same manager and
// models.
template <>
AvatarsViewModel::Services fromRegistry<AvatarsViewModel::Services>() {
    auto& registry = ServiceLocator::shared();
    AvatarsViewModel::Services services;
    services.selectedAvatarModelManager = registry.selectedAvatarModelManager();
    services.avatarManager = registry.avatarManager();
    services.avatarAvailableModels = registry.avatarAvailableModels();
    services.defaultPreset = registry.defaultPreset();
    return services;
}

template <>
CreateAvatarViewModel::Services fromRegistry<CreateAvatarViewModel::Services>() {
    auto& registry = ServiceLocator::shared();
    CreateAvatarViewModel::Services services;
    // The lambda holds a plain pointer to the storer the registry owns; the shared registry is
    // never deleted, even when tests replace it, so the pointer keeps reaching a live object.
    AvatarStorer* storer = &registry.avatarStorer();
    services.storeScan = [storer](const UserScan& scan) { return storer->store(scan); };
    services.accessChecker = registry.accessChecker();
    services.detectFaces = VisionDetector::detectFaces;
    services.detectBodyPose = VisionDetector::detectBodyPose;
    return services;
}

// Calling these accessors makes the provider, user and schedule manager on first use; the
// container and the clock come from process-wide functions rather than the registry.
template <>
QuboAvatarFullCreationOperation::Services
fromRegistry<QuboAvatarFullCreationOperation::Services>() {
    auto& registry = ServiceLocator::shared();
    QuboAvatarFullCreationOperation::Services services;
    services.quboProvider = registry.quboProvider();
    services.quboUser = &registry.quboUser();
    services.remoteNotification = registry.remoteNotification();
    services.notificationSchedule = &registry.notificationScheduleManager();
    services.container = &persistentContainer();
    services.clock = quboClock();
    return services;
}

template <>
AvatarUploader::Services fromRegistry<AvatarUploader::Services>() {
    AvatarUploader::Services services;
    services.avatarManager = ServiceLocator::shared().avatarManager();
    // Reuses the creation operation's fill, so the uploader and a standalone creation share the
    // same provider and user.
    services.creation = fromRegistry<QuboAvatarFullCreationOperation::Services>();
    return services;
}

}  // namespace korvane
