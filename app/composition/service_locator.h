#pragma once
// ServiceLocator: the registry of the app's long-lived services and the app's composition
// root, one shared instance used on the main loop
// (asserted). Each service is made the first time it is
// asked for and then kept for the life of the process; a service with a shared instance of its
// own is never made twice. Accessors are named after the type they return.
//
// The registry may depend on every subsystem; no subsystem includes it. A class takes its
// services as arguments (a Services struct); fromRegistry<T>() (from_registry.h) fills one
// from here.

#include <memory>
#include <string>
#include <vector>

#include "app/avatars/avatar_model.h"
#include "platform/net/provider.h"

namespace korvane {

class AccessChecker;
class AvatarAvailableModels;
class AvatarCellStatusShower;
class AvatarManager;
class AvatarStorer;
class AvatarUploader;
class NotificationScheduleManager;
class OnboardingLogic;
class QuboUser;
class RemoteNotification;
class SelectedAvatarModelManager;
class TabsQuery;
class VCCoordinator;

class ServiceLocator {
  public:
    static ServiceLocator& shared();
    // Replaces the shared registry with a fresh one (tests with their own app folders). The
    // old one is kept alive on purpose: services may still hold on to it.
    static void resetSharedForTesting();

    bool isOnboardingVideoMuted() const { return isOnboardingVideoMuted_; }
    void setOnboardingVideoMuted(bool muted) { isOnboardingVideoMuted_ = muted; }

    std::shared_ptr<TabsQuery> tabsQuery();
    // The camera and microphone authorisation, made on first request.
    std::shared_ptr<AccessChecker> accessChecker();
    // The avatar store, made on first request.
    std::shared_ptr<AvatarManager> avatarManager();
    QuboUser& quboUser();
    AvatarStorer& avatarStorer();
    AvatarUploader& avatarUploader();
    std::shared_ptr<platform::net::Provider> quboProvider();
    NotificationScheduleManager& notificationScheduleManager();
    std::shared_ptr<RemoteNotification> remoteNotification();
    std::shared_ptr<AvatarCellStatusShower> avatarCellStatusShower();
    std::shared_ptr<AvatarAvailableModels> avatarAvailableModels();
    std::shared_ptr<SelectedAvatarModelManager> selectedAvatarModelManager();
    // The navigator with the app's screens.
    std::shared_ptr<VCCoordinator> coordinator();
    // The onboarding pages' one logic, shared by every onboarding host.
    std::shared_ptr<OnboardingLogic> onboarding();
    // The names of the services made so far (as their accessors are named), in the order
    // they came into being; a service another one needs while it is made comes first.
    const std::vector<std::string>& madeServices() const { return madeServices_; }
    // The preset avatars shipped with the app, made with the registry: "dorel_qubo_lie".
    const std::vector<AvatarModel>& defaultPreset() const { return defaultPreset_; }

    // The partner client: the network-activity logger, LoggerPlugin and BackgroundTaskPlugin,
    // in this order, over a client that follows the partner address settings.
    static std::shared_ptr<platform::net::Provider> makeQuboProvider();
    // Response bodies for the network-activity log: JSON pretty-printed, other text as it
    // is, and the empty text for bytes that are not UTF-8.
    static std::string prettyJSONFormatter(const std::vector<unsigned char>& data);

  private:
    ServiceLocator();

    bool isOnboardingVideoMuted_ = true;
    std::shared_ptr<TabsQuery> tabsQuery_;
    std::shared_ptr<AccessChecker> accessChecker_;
    std::shared_ptr<AvatarManager> avatarManager_;
    std::shared_ptr<AvatarStorer> avatarStorer_;
    std::shared_ptr<AvatarUploader> avatarUploader_;
    std::shared_ptr<NotificationScheduleManager> notificationScheduleManager_;
    std::shared_ptr<platform::net::Provider> quboProvider_;
    std::shared_ptr<AvatarCellStatusShower> avatarCellStatusShower_;
    std::shared_ptr<AvatarAvailableModels> avatarAvailableModels_;
    std::shared_ptr<SelectedAvatarModelManager> selectedAvatarModelManager_;
    std::shared_ptr<VCCoordinator> coordinator_;
    std::shared_ptr<OnboardingLogic> onboarding_;
    const std::vector<AvatarModel> defaultPreset_;
    std::vector<std::string> madeServices_;
};

}  // namespace korvane
