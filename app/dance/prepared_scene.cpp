#include "app/dance/prepared_scene.h"

namespace korvane {

std::shared_ptr<VirtualObject> PreparedScene::productionCopy(const VirtualObject& avatar) {
    if (avatar.info().loadingStatus != VirtualObject::LoadingType::loaded) return nullptr;
    return VirtualObject::makeLoaded(avatar.modelURL(), avatar.wrapperNode()->clone(),
                                     avatar.info());
}

bool PreparedScene::operator==(const PreparedScene& other) const {
    auto modelURL = [](const PreparedScene& scene) {
        return scene.virtualObject ? scene.virtualObject->modelURL() : std::filesystem::path();
    };
    return parsedDanceModel.id == other.parsedDanceModel.id && modelURL(*this) == modelURL(other);
}

}  // namespace korvane
