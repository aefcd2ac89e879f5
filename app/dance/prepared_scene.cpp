#include "app/dance/prepared_scene.h"

namespace korvane {

namespace {

// Gives every shape of the tree materials of its own: staging sets a material's colours,
// while renderers of other copies may be reading theirs.
void ownMaterials(const platform::scene::NodePtr& node) {
    if (const auto& shared = node->geometry()) {
        auto own = std::make_shared<platform::scene::Geometry>(*shared);
        for (auto& material : own->materials) {
            if (material) material = material->copy();
        }
        node->setGeometry(std::move(own));
    }
    for (const auto& child : node->childNodes()) ownMaterials(child);
}

}  // namespace

std::shared_ptr<VirtualObject> PreparedScene::productionCopy(const VirtualObject& avatar) {
    if (avatar.info().loadingStatus != VirtualObject::LoadingType::loaded) return nullptr;
    auto nodes = avatar.wrapperNode()->clone();
    ownMaterials(nodes);
    return VirtualObject::makeLoaded(avatar.modelURL(), std::move(nodes), avatar.info());
}

bool PreparedScene::operator==(const PreparedScene& other) const {
    auto modelURL = [](const PreparedScene& scene) {
        return scene.virtualObject ? scene.virtualObject->modelURL() : std::filesystem::path();
    };
    return parsedDanceModel.id == other.parsedDanceModel.id && modelURL(*this) == modelURL(other);
}

}  // namespace korvane
