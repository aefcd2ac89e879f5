// The registry's services for the dance road's screens (catalogue, preview).
#include "app/avatars/avatar_cell_status_shower.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/composition/service_locator.h"
#include "app/dance/tabs_query.h"
#include "app/screens/dance_view_model.h"
#include "app/screens/preview_view_model.h"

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

}  // namespace korvane
