// The registry's and the desktop's services for the dance road's screens (catalogue, preview,
// share).
#include "app/avatars/avatar_cell_status_shower.h"
#include "app/avatars/avatars_view_model.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/capture/access_checker.h"
#include "app/capture/vision_detector.h"
#include "app/composition/service_locator.h"
#include "app/dance/tabs_query.h"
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

DanceViewModel::Services DanceViewModel::Services::fromRegistry() {
    auto& registry = ServiceLocator::shared();
    Services services;
    auto tabsQuery = registry.tabsQuery();
    services.catalogue = tabsQuery->collections.publisher();
    std::weak_ptr<TabsQuery> weakQuery = tabsQuery;
    services.clearListeners = [weakQuery] {
        if (auto query = weakQuery.lock()) query->clearListeners();
    };
    auto shower = registry.avatarCellStatusShower();
    services.showCell = shower->showCellPublisher();
    services.currentShowCell = [shower] { return shower->showCell(); };
    services.updateShowCell = [shower] { shower->update(); };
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

PreviewViewModel::Services PreviewViewModel::Services::fromRegistry() {
    auto manager = ServiceLocator::shared().selectedAvatarModelManager();
    Services services;
    services.avatarModel = manager->avatarModelPublisher();
    services.virtualObject = manager->virtualObjectPublisher();
    services.log = [](PeAnalytics::Event event, const PeAnalytics::Properties& properties) {
        PeAnalytics::log(event, properties);
    };
    return services;
}

DanceViewController::Services DanceViewController::Services::fromApp() {
    auto shower = ServiceLocator::shared().avatarCellStatusShower();
    Services services;
    services.isReadyCell = shower->isReadyCellPublisher();
    services.isFailedCell = shower->isFailedCellPublisher();
    services.requestTracking = [] { ATTManager::shared().requestAuthorizationIfNeeded(); };
    services.log = [](PeAnalytics::Event event, const PeAnalytics::Properties& properties) {
        PeAnalytics::log(event, properties);
    };
    services.makePreview = [](const DanceViewModel::SegueType& segue,
                              const PeAnalytics::Properties& analytics) -> ScreenPtr {
        auto model = PreviewViewModel::make(segue.model, segue.selection, analytics);
        return platform::ui::ViewController::create<PreviewViewController>(
            model, PreviewViewController::Screens::fromApp());
    };
    // The preset avatar's portrait is the sample person: one detection loads the detector
    // before the first photo needs it. The result is not used.
    services.detectFacesInSampleImage = [] {
        const auto sample = platform::storage::AppFolders::current().resources / "thumbnail.png";
        platform::dispatch::globalQueue()->async([sample] {
            auto image = platform::image::Image::load(sample);
            if (!image) return;
            VisionDetector::detectFaces(*image, [](DetectionOutcome<FaceObservation>) {});
        });
    };
    return services;
}

PreviewViewController::Screens PreviewViewController::Screens::fromApp() {
    Screens screens;
    screens.processing = [](std::shared_ptr<ProcessingViewModel> processing) -> ScreenPtr {
        return makeProcessingScreen(std::move(processing));
    };
    screens.avatars = [](const PeAnalytics::Properties& analytics) {
        return platform::ui::ViewController::create<AvatarsViewController>(
            AvatarsViewModel::make(AvatarsViewModel::Screen::afterPreview, analytics));
    };
    return screens;
}

ShareSheetServices ShareSheetServices::fromApp() {
    ShareSheetServices services;
    services.folderOpener = std::make_shared<platform::system::XdgFolderOpener>();
    services.pasteboard = std::make_shared<platform::ui::SdlPasteboard>();
    return services;
}

}  // namespace korvane
