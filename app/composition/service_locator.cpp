/*
 * Implements the shared registry: shared() creates it once on the main loop, and each accessor
 * builds its service on the first call, keeps it in a member and appends its name to
 * madeServices_. Accessors call one another while building, so asking a fresh registry for
 * avatarAvailableModels records quboProvider, then avatarManager, then avatarAvailableModels. The
 * accessors for the user and the remote notifications only forward to those types' own shared
 * instances and record nothing. Static helpers build the partner network provider and its response
 * formatter.
 */
#include "app/composition/service_locator.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "app/avatars/avatar_available_models.h"
#include "app/avatars/avatar_cell_status_shower.h"
#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatar_model.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/capture/access_checker.h"
#include "app/composition/from_registry.h"
#include "app/core/filer.h"
#include "app/core/settings.h"
#include "app/dance/tabs_query.h"
#include "app/engagement/notification_schedule.h"
#include "app/engagement/remote_notification.h"
#include "app/qubo/avatar_storer.h"
#include "app/qubo/avatar_uploader.h"
#include "app/qubo/background_task_plugin.h"
#include "app/qubo/logger_plugin.h"
#include "app/qubo/qubo_user.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/net/network_logger_plugin.h"

namespace korvane {

namespace net = platform::net;

namespace {
// The mutex guards creating and replacing gShared; both functions also assert that they run on the
// main loop.
std::mutex gSharedMutex;
ServiceLocator* gShared = nullptr;
}  // namespace

ServiceLocator& ServiceLocator::shared() {
    platform::dispatch::assertMainThread();
    std::lock_guard lock(gSharedMutex);
    // The registry is heap-allocated and never deleted, so the references handed out stay valid
    // for the life of the process.
    if (!gShared) gShared = new ServiceLocator();
    return *gShared;
}

void ServiceLocator::resetSharedForTesting() {
    platform::dispatch::assertMainThread();
    std::lock_guard lock(gSharedMutex);
    // The vector itself is never freed; it grows by one registry per reset.
    static auto* retired = new std::vector<ServiceLocator*>();  // reachable, so no leak report
    if (gShared) retired->push_back(gShared);
    gShared = new ServiceLocator();
}

// defaultPreset_ is const and set here once, so it is the only member filled before any accessor
// runs.
ServiceLocator::ServiceLocator() : defaultPreset_{AvatarModel::preset("dorel_qubo_lie")} {}

std::shared_ptr<TabsQuery> ServiceLocator::tabsQuery() {
    if (!tabsQuery_) {
        tabsQuery_ = TabsQuery::make(TabsLocationListener::shared());
        madeServices_.push_back("tabsQuery");
    }
    return tabsQuery_;
}

QuboUser& ServiceLocator::quboUser() {
    return QuboUser::shared();
}

std::shared_ptr<AccessChecker> ServiceLocator::accessChecker() {
    if (!accessChecker_) {
        accessChecker_ = AccessChecker::make();
        madeServices_.push_back("accessChecker");
    }
    return accessChecker_;
}

AvatarStorer& ServiceLocator::avatarStorer() {
    if (!avatarStorer_) {
        // Building the storer first asks for avatarManager(), so on a fresh registry the provider
        // and the manager are recorded before avatarStorer.
        avatarStorer_ = std::make_shared<AvatarStorer>(
            avatarManager(), UserScanStorer(Filer(Filer::Directory::caches)));
        madeServices_.push_back("avatarStorer");
    }
    return *avatarStorer_;
}

AvatarUploader& ServiceLocator::avatarUploader() {
    if (!avatarUploader_) {
        // Filling the uploader's services calls back into this registry for the avatar manager and
        // the creation services, which may be made and recorded before the uploader.
        avatarUploader_ =
            std::make_shared<AvatarUploader>(fromRegistry<AvatarUploader::Services>());
        madeServices_.push_back("avatarUploader");
    }
    return *avatarUploader_;
}

NotificationScheduleManager& ServiceLocator::notificationScheduleManager() {
    if (!notificationScheduleManager_) {
        notificationScheduleManager_ = std::make_shared<NotificationScheduleManager>();
        madeServices_.push_back("notificationScheduleManager");
    }
    return *notificationScheduleManager_;
}

std::shared_ptr<RemoteNotification> ServiceLocator::remoteNotification() {
    return RemoteNotification::shared();
}

std::shared_ptr<net::Provider> ServiceLocator::quboProvider() {
    if (!quboProvider_) {
        quboProvider_ = makeQuboProvider();
        madeServices_.push_back("quboProvider");
    }
    return quboProvider_;
}

std::shared_ptr<AvatarManager> ServiceLocator::avatarManager() {
    if (!avatarManager_) {
        avatarManager_ = AvatarManager::make(quboProvider(), &quboUser());
        madeServices_.push_back("avatarManager");
    }
    return avatarManager_;
}

std::shared_ptr<AvatarCellStatusShower> ServiceLocator::avatarCellStatusShower() {
    if (!avatarCellStatusShower_) {
        avatarCellStatusShower_ = AvatarCellStatusShower::make(avatarManager());
        madeServices_.push_back("avatarCellStatusShower");
    }
    return avatarCellStatusShower_;
}

std::shared_ptr<AvatarAvailableModels> ServiceLocator::avatarAvailableModels() {
    if (!avatarAvailableModels_) {
        avatarAvailableModels_ = AvatarAvailableModels::make(avatarManager(), defaultPreset());
        madeServices_.push_back("avatarAvailableModels");
    }
    return avatarAvailableModels_;
}

std::shared_ptr<SelectedAvatarModelManager> ServiceLocator::selectedAvatarModelManager() {
    if (!selectedAvatarModelManager_) {
        // On a fresh registry this one call records four names in order: quboProvider,
        // avatarManager, avatarAvailableModels and selectedAvatarModelManager.
        selectedAvatarModelManager_ = SelectedAvatarModelManager::make(avatarAvailableModels());
        madeServices_.push_back("selectedAvatarModelManager");
    }
    return selectedAvatarModelManager_;
}

std::shared_ptr<VCCoordinator> ServiceLocator::coordinator() {
    if (!coordinator_) {
        // The coordinator's makers are only lambdas; the screens they build call fromRegistry, and
        // so this registry, each time they run.
        coordinator_ = std::make_shared<VCCoordinator>(fromRegistry<VCCoordinator::Makers>());
        madeServices_.push_back("coordinator");
    }
    return coordinator_;
}

std::shared_ptr<OnboardingLogic> ServiceLocator::onboarding() {
    if (!onboarding_) {
        onboarding_ = std::make_shared<OnboardingLogic>(fromRegistry<OnboardingServices>());
        madeServices_.push_back("onboarding");
    }
    return onboarding_;
}

std::shared_ptr<net::Provider> ServiceLocator::makeQuboProvider() {
    net::NetworkLoggerPlugin::Configuration logging;
    logging.responseDataFormatter = prettyJSONFormatter;
    logging.verbose = true;
    std::vector<std::shared_ptr<net::Plugin>> plugins{
        std::make_shared<net::NetworkLoggerPlugin>(logging), std::make_shared<LoggerPlugin>(),
        std::make_shared<BackgroundTaskPlugin>()};
    net::HttpClient::Options options;
    // Plain http only ever reaches a local stand-in, and only when settings allow it.
    options.addressPolicy.allowInsecureLoopback =
        Settings::shared().boolean("/partner/allowInsecureLoopback").value_or(false);
    return std::make_shared<net::Provider>(std::make_shared<net::HttpClient>(options),
                                           std::move(plugins));
}

std::string ServiceLocator::prettyJSONFormatter(const std::vector<unsigned char>& data) {
    // Used only when the bytes are not JSON: valid UTF-8 is returned as it is, anything else
    // becomes the empty string.
    auto asText = [&data]() -> std::string {
        return net::isValidUTF8(data) ? std::string(data.begin(), data.end()) : std::string();
    };
    // With exceptions off, bad input gives a discarded value instead of a throw, which the next
    // line checks; valid JSON is dumped with two-space indents, so {"a":1} becomes three lines.
    auto parsed = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (parsed.is_discarded()) return asText();
    return parsed.dump(2);
}

}  // namespace korvane
