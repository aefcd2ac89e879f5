#include "app/dance/prepared_scene.h"

namespace korvane {

std::shared_ptr<VirtualObject> PreparedScene::productionCopy(const VirtualObject& avatar) {
    if (avatar.info().loadingStatus != VirtualObject::LoadingType::loaded) return nullptr;
    return VirtualObject::makeLoaded(avatar.modelURL(), avatar.wrapperNode()->clone(),
                                     avatar.info());
}

}  // namespace korvane
