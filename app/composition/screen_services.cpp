// The registry's and the desktop's services for the dance road's screens (catalogue, preview,
// processing, share) and the screens they open (fromRegistry, from_registry.h).
#include "app/avatars/avatar_cell_status_shower.h"
#include "app/avatars/avatars_view_model.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/capture/access_checker.h"
#include "app/capture/photo_capture.h"
#include "app/capture/screens/create_avatar_view_controller.h"
#include "app/capture/vision_detector.h"
#include "app/composition/from_registry.h"
#include "app/composition/service_locator.h"
#include "app/core/screens/vc_coordinator.h"
#include "app/dance/data_store.h"
#include "app/dance/tabs_query.h"
#include "app/engagement/rate_manager.h"
#include "app/screens/dance_view_controller.h"
#include "app/screens/dance_view_model.h"
#include "app/screens/preview_view_controller.h"
#include "app/screens/preview_view_model.h"
#include "app/screens/processing_view_controller.h"
#include "app/screens/share_view_controller.h"
#include "platform/dispatch/queue.h"
#include "platform/image/image.h"
#include "platform/storage/app_folders.h"
#include "platform/system/folder_opener.h"
#include "platform/ui/host/pasteboard.h"

namespace korvane {

using ScreenPtr = std::shared_ptr<platform::ui::ViewController>;

// Fills the catalogue screen's services: the tab query's collection publisher, the cell-status
// shower's publisher and callbacks, a dance parser, and the wall-clock and analytics hooks.
template <>
DanceViewModel::Services fromRegistry<DanceViewModel::Services>() {
    auto& registry = ServiceLocator::shared();
    DanceViewModel::Services services;
    auto tabsQuery = registry.tabsQuery();
    services.catalogue = tabsQuery->collections.publisher();
    // Only a non-owning pointer is captured, so the clearListeners callback does not itself keep
    // the query alive; once the query is gone, calling it does nothing.
    std::weak_ptr<TabsQuery> weakQuery = tabsQuery;
    services.clearListeners = [weakQuery] {
        if (auto query = weakQuery.lock()) query->clearListeners();
    };
    auto shower = registry.avatarCellStatusShower();
    services.showCell = shower->showCellPublisher();
    // These lambdas share ownership of the shower, so it lives at least as long as the services
    // that read and update it.
    services.currentShowCell = [shower] { return shower->showCell(); };
    services.updateShowCell = [shower] { shower->update(); };
    // Unwraps initFromServer's result into a std::optional; a document it cannot turn into a dance
    // gives nullopt.
    services.makeDance = [](const DanceDocument& document) -> std::optional<DanceModel> {
        auto dance = DanceModel::initFromServer(document);
        if (!dance) return std::nullopt;
        return *dance;
    };
    services.now = [] { return std::chrono::system_clock::now(); };
    services.log = [](PeAnalytics::Event event, const PeAnalytics::Properties& properties) {
        PeAnalytics::log(event, properties);
    };
    return services;
}

template <>
PreviewViewModel::Services fromRegistry<PreviewViewModel::Services>() {
    // Every preview reads the registry's one selected-avatar manager, so a change of avatar
    // reaches all open previews through these publishers.
    auto manager = ServiceLocator::shared().selectedAvatarModelManager();
    PreviewViewModel::Services services;
    services.avatarModel = manager->avatarModelPublisher();
    services.virtualObject = manager->virtualObjectPublisher();
    services.log = [](PeAnalytics::Event event, const PeAnalytics::Properties& properties) {
        PeAnalytics::log(event, properties);
    };
    // Each preview parses its dances into a store of its own.
    services.dataStore = DataStore::make();
    return services;
}

template <>
DanceViewController::Services fromRegistry<DanceViewController::Services>() {
    auto shower = ServiceLocator::shared().avatarCellStatusShower();
    DanceViewController::Services services;
    services.isReadyCell = shower->isReadyCellPublisher();
    services.isFailedCell = shower->isFailedCellPublisher();
    services.requestTracking = [] { ATTManager::shared().requestAuthorizationIfNeeded(); };
    services.log = [](PeAnalytics::Event event, const PeAnalytics::Properties& properties) {
        PeAnalytics::log(event, properties);
    };
    // Builds one preview screen per segue; its view model gets freshly filled PreviewViewModel
    // services, so each preview has its own data store, and the controller gets the processing and
    // avatars screen makers.
    services.makePreview = [](const DanceViewModel::SegueType& segue,
                              const PeAnalytics::Properties& analytics) -> ScreenPtr {
        auto model = PreviewViewModel::make(segue.model, segue.selection, analytics,
                                            fromRegistry<PreviewViewModel::Services>());
        return platform::ui::ViewController::create<PreviewViewController>(
            model, fromRegistry<PreviewViewController::Screens>());
    };
    // The preset avatar's portrait is the sample person: one detection loads the detector
    // before the first photo needs it. The result is not used.
    services.detectFacesInSampleImage = [] {
        // Only the path is worked out on the calling thread; loading and detection run on the
        // global queue, and a missing or unreadable file just returns, so the detector loads on
        // first real use instead.
        const auto sample = platform::storage::AppFolders::current().resources / "thumbnail.png";
        platform::dispatch::globalQueue()->async([sample] {
            auto image = platform::image::Image::load(sample);
            if (!image) return;
            VisionDetector::detectFaces(*image, [](DetectionOutcome<FaceObservation>) {});
        });
    };
    return services;
}

// The screens a preview opens: processing, with the makers for what follows it, and the avatar
// library opened as the afterPreview kind with the preview's analytics.
template <>
PreviewViewController::Screens fromRegistry<PreviewViewController::Screens>() {
    PreviewViewController::Screens screens;
    screens.processing = [](std::shared_ptr<ProcessingViewModel> processing) -> ScreenPtr {
        return makeProcessingScreen(std::move(processing),
                                    fromRegistry<ProcessingViewController::Makers>());
    };
    screens.avatars = [](const PeAnalytics::Properties& analytics) {
        return platform::ui::ViewController::create<AvatarsViewController>(
            AvatarsViewModel::make(AvatarsViewModel::Screen::afterPreview, analytics,
                                   fromRegistry<AvatarsViewModel::Services>()),
            fromRegistry<AvatarsViewController::Services>());
    };
    return screens;
}

// Each shareScreen call fills fresh share services and sets the movie path on them, so the path,
// which may be empty, reaches only that one share screen.
template <>
ProcessingViewController::Makers fromRegistry<ProcessingViewController::Makers>() {
    ProcessingViewController::Makers makers;
    // The production's own movie, with its sharing analytics.
    makers.shareScreen = [](const PeAnalytics::Properties& analytics,
                            const std::optional<std::filesystem::path>& movie) -> ScreenPtr {
        auto services = fromRegistry<ShareViewModel::Services>();
        services.movie = movie;
        return platform::ui::ViewController::create<ShareViewController>(
            ShareViewModel::make(analytics, std::move(services)),
            fromRegistry<ShareViewController::Services>());
    };
    // Closing processing pops back to the tab bar through the shared coordinator, which is made on
    // that call if nothing has asked for it yet.
    makers.close = [](platform::ui::ViewController& from) {
        ServiceLocator::shared().coordinator()->popToTabBar(from);
    };
    return makers;
}

template <>
ShareViewModel::Services fromRegistry<ShareViewModel::Services>() {
    ShareViewModel::Services services;
    services.log = [](PeAnalytics::Event event, const PeAnalytics::Properties& properties) {
        PeAnalytics::log(event, properties);
    };
    return services;
}

// The services type derives from ShareSheetServices; the cast assigns only that base part, and
// askForRate is set after it.
template <>
ShareViewController::Services fromRegistry<ShareViewController::Services>() {
    ShareViewController::Services services;
    static_cast<ShareSheetServices&>(services) = fromRegistry<ShareSheetServices>();
    services.askForRate = [] {
        // A RateManager is built per request from freshly filled services, so it keeps no state
        // between asks beyond what those services hold.
        RateManager(fromRegistry<RateManager::Services>()).askForRateIfNeeded();
    };
    return services;
}

// Each call makes new opener and pasteboard objects; nothing made here is shared between screens.
template <>
ShareSheetServices fromRegistry<ShareSheetServices>() {
    ShareSheetServices services;
    services.folderOpener = std::make_shared<platform::system::XdgFolderOpener>();
    services.pasteboard = std::make_shared<platform::ui::SdlPasteboard>();
    return services;
}

// The avatar library shares and opens folders through its own share-sheet services; the tutorial
// and create-avatar screens are made only when these callbacks run.
template <>
AvatarsViewController::Services fromRegistry<AvatarsViewController::Services>() {
    AvatarsViewController::Services services;
    services.share = fromRegistry<ShareSheetServices>();
    services.presentTutorial = [](platform::ui::ViewController& from) {
        ServiceLocator::shared().coordinator()->presentTutorial(from);
    };
    services.makeCreateAvatar = []() -> ScreenPtr {
        return platform::ui::ViewController::create<CreateAvatarViewController>(
            fromRegistry<CreateAvatarViewController::Services>());
    };
    return services;
}

// The view model's services come from the registry fill, so scans go to the registry's shared
// storer even though each capture screen has its own camera engine.
template <>
CreateAvatarViewController::Services fromRegistry<CreateAvatarViewController::Services>() {
    CreateAvatarViewController::Services services;
    services.model = fromRegistry<CreateAvatarViewModel::Services>();
    // A camera engine of its own for each capture screen.
    services.photoCapture = PhotoCapture::make();
    services.settingsOpener = std::make_shared<platform::system::XdgFolderOpener>();
    return services;
}

}  // namespace korvane
