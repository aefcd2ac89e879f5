// The services of the app's shell — the launch screen, onboarding, the settings lists and the
// rating prompt — filled from the registry and the running app (fromRegistry,
// from_registry.h).
#include <cstdlib>

#include "app/avatars/avatar_archive_import.h"
#include "app/avatars/avatar_available_models.h"
#include "app/avatars/screens/avatars_view_controller.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/composition/from_registry.h"
#include "app/composition/service_locator.h"
#include "app/core/bundle_info.h"
#include "app/core/config.h"
#include "app/core/console_line.h"
#include "app/core/logger.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/core/screens/tab_items.h"
#include "app/core/screens/vc_coordinator.h"
#include "app/core/settings.h"
#include "app/core/shell/app_startup.h"
#include "app/core/shell/launch_screen.h"
#include "app/dance/tabs_query.h"
#include "app/engagement/experiments.h"
#include "app/engagement/rate_manager.h"
#include "app/engagement/screens/onboarding.h"
#include "app/engagement/screens/review_dialog.h"
#include "app/engagement/settings_generators.h"
#include "app/qubo/avatar_uploader.h"
#include "app/ui/bottom_sheet_alert.h"
#include "platform/cloud/analytics_services.h"
#include "platform/cloud/cloud_auth.h"
#include "platform/cloud/messaging.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/bundle.h"
#include "platform/system/folder_opener.h"

namespace korvane {

namespace ui = platform::ui;
using platform::storage::UserDefaults;

// Registry lookups run here, once, in creation order. The closures capture the resulting handles
// and use them only when InitialVC calls them. The uploader is held by raw pointer, so the
// registry must keep it alive as long as these services exist.
template <>
InitialVC::Services fromRegistry<InitialVC::Services>() {
    auto& registry = ServiceLocator::shared();
    // Read in this order: it is the order in which these services come into being.
    auto query = registry.tabsQuery();
    auto* uploader = &registry.avatarUploader();
    auto available = registry.avatarAvailableModels();
    auto selected = registry.selectedAvatarModelManager();
    // Stored only as keepAlive, so its lifetime follows the services value.
    auto lastAvatarModelGetter = LastAvatarModelGetter::make(available);

    InitialVC::Services services{.defaults = UserDefaults::standard()};
    services.startAvatarAvailableModels = [available] { available->startListen(); };
    services.startSelectedAvatarModel = [selected] {
        selected->startListen();
        selected->loadVirtualObject();
    };
    // The completion is moved into the sign-in callback and called whatever the result, so the
    // launch flow continues even when anonymous sign-in fails.
    services.signInAnonymously = [](std::function<void()> completion) {
        platform::cloud::CloudAuth::shared().signInAnonymously(
            [completion =
                 std::move(completion)](const platform::Result<platform::cloud::CloudUser>&) {
                completion();  // success or failure alike
            });
    };
    services.clearCatalogueListeners = [query] { query->clearListeners(); };
    services.startCatalogueListeners = [query] { query->startListening(); };
    services.startAvatarUploader = [uploader] { uploader->start(); };
    // Reads the registry on each call, so every onboarding screen gets whatever onboarding()
    // returns at that moment.
    services.makeOnboarding = [] {
        return ui::ViewController::create<OnboardingVC>(ServiceLocator::shared().onboarding());
    };
    // The coordinator is also fetched on each call rather than captured.
    services.presentMainTabBar = [](ui::ViewController& from) {
        ServiceLocator::shared().coordinator()->presentMainTabBar(from);
    };
    services.keepAlive = lastAvatarModelGetter;
    return services;
}

template <>
OnboardingServices fromRegistry<OnboardingServices>() {
    OnboardingServices services{.defaults = UserDefaults::standard()};
    services.isVideoMuted = [] { return ServiceLocator::shared().isOnboardingVideoMuted(); };
    services.setVideoMuted = [](bool muted) {
        ServiceLocator::shared().setOnboardingVideoMuted(muted);
    };
    services.reportAttribution = [](const std::string& event) {
        // Attribution events are logged with no properties.
        platform::cloud::Attribution::shared().logEvent(event, {});
    };
    services.presentMainTabBar = [](ui::ViewController& from) {
        ServiceLocator::shared().coordinator()->presentMainTabBar(from);
    };
    // Joins the bundle's resource folder with "name.extension", so ("intro", "mp4") looks for
    // intro.mp4. It gives nullopt when that file is absent, which spares callers an existence
    // check.
    services.resourcePath =
        [](const std::string& name,
           const std::string& extension) -> std::optional<std::filesystem::path> {
        auto path = platform::system::Bundle::main().resourcePath() / (name + "." + extension);
        if (!platform::storage::fileExists(path)) return std::nullopt;
        return path;
    };
    return services;
}

template <>
DebugGenerator::Services fromRegistry<DebugGenerator::Services>() {
    DebugGenerator::Services services{.defaults = UserDefaults::standard()};
    // Re-reads the stored experiments from user defaults on every call before asking the manager.
    services.experimentIsActive = [] {
        auto& manager = AB::ExperimentManager::shared();
        return manager.isActive(AB::readExperiments(UserDefaults::standard()));
    };
    services.setExperimentActive = [](bool on) { AB::ExperimentManager::shared().setActive(on); };
    services.firebaseDebugMode = [] { return Config::shared().firebaseDebugMode(); };
    services.quboDebugMode = [] { return Config::shared().quboDebugMode(); };
    services.registrationToken = [] { return platform::cloud::Messaging::shared().fcmToken(); };
    services.quitApp = [] { ::korvane::quitApp(); };
    // Flushes first, so the returned file holds everything logged so far. It gives nullopt when
    // nothing exists at the default path.
    services.logFile = []() -> std::optional<std::filesystem::path> {
        appLogger().flush();
        auto path = AppLogger::defaultFilePath();
        if (!platform::storage::fileExists(path)) return std::nullopt;
        return path;
    };
    // Only the path is computed; the folder is not made here.
    services.outbox = platform::storage::AppFolders::current().data / "outbox";
    // Empty when the settings have no /links/logsRecipient.
    services.logsRecipient = Settings::shared().textOr("/links/logsRecipient", "");
    services.folderOpener = std::make_shared<platform::system::XdgFolderOpener>();
    // Always logs a warning "title: message". The alert, with a single OK action and no
    // completion, appears only when a top-most view controller exists, so without a running window
    // scene only the log remains.
    services.tell = [](const std::string& title, const std::string& message) {
        KLOG(LogLevel::warning, title + ": " + message);
        auto top = topMostViewController(runningRootScreen());
        if (!top) return;
        Alert told;
        told.title = title;
        told.message = message;
        told.style = Alert::Style::alert;
        told.first.title = "OK";
        presentAlert(told, *top);
    };
    services.isDevelopmentInstall = [] { return BundleInfo::isSandboxReceipt(); };
    // Logs and flushes before std::abort, so the request reaches the log file even though abort
    // skips normal cleanup.
    services.crash = [] {
        KLOG(LogLevel::error, "Crash requested from the developer menu");
        appLogger().flush();
        std::abort();
    };
    return services;
}

template <>
ItemsGenerator::Services fromRegistry<ItemsGenerator::Services>() {
    ItemsGenerator::Services services;
    services.isDevelopmentInstall = [] { return BundleInfo::isSandboxReceipt(); };
    services.supportEmail = Settings::shared().textOr("/links/supportEmail", "");
    // Builds a fresh DebugGenerator each time, so its services are gathered only when the
    // developer items are asked for.
    services.makeDebugGenerator = [] {
        return std::make_shared<const DebugGenerator>(fromRegistry<DebugGenerator::Services>());
    };
    return services;
}

template <>
RateManager::Services fromRegistry<RateManager::Services>() {
    // The prompter looks up its presenter when it prompts, not when it is built. The threshold is
    // copied from Config: 4 recorded videos by default.
    RateManager::Services services{.defaults = UserDefaults::standard(),
                                   .prompter = std::make_shared<DialogReviewPrompter>(
                                       [] { return topMostViewController(runningRootScreen()); })};
    services.mayUseRate = Config::shared().mayUseRate;
    services.askRateAfterNumberOfRecordedVideo = Config::shared().askRateAfterNumberOfRecordedVideo;
    return services;
}

// An avatar archive is imported only while the developer-menu flag is set; otherwise a failure
// explaining the flag is returned. Either outcome prints a console line, and the same result goes
// back to the caller.
platform::Result<std::string> handleDroppedFile(const std::filesystem::path& file) {
    auto imported = [&]() -> platform::Result<std::string> {
        if (!platform::storage::UserDefaults::standard().boolValue(
                AvatarsViewController::debugEnableAvatarImportingKey)) {
            return platform::fail(platform::Error(
                "a file dropped on the window is only taken as an avatar archive while "
                "avatar importing is on in the developer menu"));
        }
        return importAvatarArchive(
            ImportFBXFromFilesManager(ServiceLocator::shared().avatarManager()), file);
    }();
    if (imported) {
        printConsoleLine("Imported the avatar archive " + file.filename().string() + " as " +
                         *imported);
    } else {
        printConsoleLine("Not imported: " + imported.error().describe());
    }
    return imported;
}

}  // namespace korvane
