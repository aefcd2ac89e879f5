/*
 * Turns an avatar model file into a ready scene node. load() imports the file, renames the
 * exported bones to the "mixamorig:" form, re-parents the hips under a new armature node and
 * replaces the body's materials. It then scales the body from its bounding box while recording
 * camera values, moves the top-level nodes into the wrapper node attached to this object, and adds
 * the reference skeleton beside them. info_.loadingStatus guards the whole run. The steps must run
 * in this order because the hips and the left toe are found by their renamed names.
 */
#include "app/dance/virtual_object.h"

#include "app/core/logger.h"
#include "platform/base/fatal.h"
#include "platform/scene/model_import.h"
#include "platform/scene/skinner.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace korvane {

namespace scene = platform::scene;
using scene::NodePtr;
using scene::Vec3;

namespace {

// Every import, of an avatar or of a reference file, goes through these same options.
const scene::ImportOptions kModelImport{.joinIdenticalVertices = true, .flipUVs = true};

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // Searching on from the end of the inserted text keeps a replacement that itself contains
    // `from` from being matched again; "Armature_mixamorig_Hips" becomes "mixamorig:Hips" in one
    // pass.
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// "Armature_mixamorig_Hips" → "mixamorig:Hips", on the node and every descendant.
void renameBones(scene::Node& root) {
    root.enumerateHierarchy([](scene::Node& node) {
        // Unnamed nodes are left as they are.
        if (node.name().empty()) return;
        std::string name = node.name();
        replaceAll(name, VirtualObject::kExportedBonePrefix, VirtualObject::kBonePrefix);
        node.setName(std::move(name));
    });
}

// Each material of the body becomes a single-sided one whose ambient follows its diffuse.
void copyMaterials(scene::Node& body) {
    const auto& geometry = body.geometry();
    if (!geometry) return;
    for (scene::MaterialPtr& material : geometry->materials) {
        // Only the diffuse property is carried over; everything else on the new material keeps its
        // defaults, and the old material is no longer referenced by this geometry.
        auto copy = std::make_shared<scene::Material>();
        copy->locksAmbientWithDiffuse = true;
        copy->doubleSided = false;
        copy->diffuse = material->diffuse;
        copy->ambient.setColor(platform::Color::white());
        material = copy;
    }
}

}  // namespace

// Key is private, so outside code gets objects only through make and makeLoaded, always held by a
// shared_ptr.
std::shared_ptr<VirtualObject> VirtualObject::make(std::filesystem::path modelURL) {
    return std::make_shared<VirtualObject>(Key{}, std::move(modelURL));
}

std::shared_ptr<VirtualObject> VirtualObject::makeLoaded(std::filesystem::path modelURL,
                                                         NodePtr wrapperNode, VirtualInfo info) {
    auto object = make(std::move(modelURL));
    object->wrapperNode_ = std::move(wrapperNode);
    object->info_ = info;
    // With any other status the wrapper stays detached; load() attaches one only when the status
    // is notLoaded.
    if (info.loadingStatus == LoadingType::loaded) object->addChildNode(object->wrapperNode_);
    return object;
}

VirtualObject::VirtualObject(Key, std::filesystem::path modelURL)
    : Node(kNodeName), modelURL_(std::move(modelURL)) {}

VirtualObject::~VirtualObject() {
    KLOG_INFO("deinit VirtualObject");
}

void VirtualObject::load() {
    // A call while loadingNow or after loaded returns at once.
    if (info_.loadingStatus != LoadingType::notLoaded) return;
    auto imported = scene::ImportedModel::import(modelURL_, kModelImport);
    if (!imported) {
        KLOG_ERROR("avatar model could not be imported: " + imported.error().describe());
        return;
    }
    info_.loadingStatus = LoadingType::loadingNow;
    const scene::ScenePtr modelScene = imported->modelScene();
    const NodePtr& root = modelScene->rootNode();

    // Renaming comes first: fixArmature and the left-toe lookup find bones by their "mixamorig:"
    // names.
    renameBones(*root);
    const NodePtr head = root->childNode(kHeadName);
    NodePtr body = root->childNode(kBodyName);
    // Without a "model_T" node the whole imported root serves as the body for skeleton, materials
    // and sizing.
    if (!body) body = root;
    if (head && head->skinner()) {
        // The head's skinner takes the body's skeleton; a body without a skinner leaves the head
        // with no skeleton.
        head->skinner()->setSkeleton(body->skinner() ? body->skinner()->skeleton() : nullptr);
    }
    fixArmature(*root);
    copyMaterials(*body);
    if (head) head->setHidden(false);
    fitToBoundingBox(*body);
    // From here the model's nodes sit under wrapperNode_, which is attached to this object, so
    // childNode below searches the avatar.
    addModelNodes(*modelScene);
    addTPose();
    // The reference skeleton's bones end in "_a", so this finds the avatar's own toe. Example: a
    // toe at world y -0.05 gives yPosition 0.05.
    if (const NodePtr toe = childNode(kLeftToeName)) info_.yPosition = -toe->worldPosition().y;
    info_.loadingStatus = LoadingType::loaded;
}

void VirtualObject::fixArmature(scene::Node& root) {
    const NodePtr hips = root.childNode(kHipsName);
    const NodePtr formerParent = hips ? hips->parent() : nullptr;
    // A model without "mixamorig:Hips", or whose hips have no parent, is left unchanged.
    if (!formerParent) return;
    hips->removeFromParentNode();
    // The world values are set while the armature has no parent yet, so they are its
    // local values too; the last of them is what stays.
    auto armature = scene::Node::make(kArmatureName);
    armature->setWorldOrientation(scene::quatXYZW(-0.7071068f, 0, 0, 0.7071067f));
    armature->setWorldPosition({0, 0, 0});
    armature->setRotation({{-0.99999994f, 0, 0}, 1.5707964f});
    armature->setEulerAngles({-1.5707964f, 0, 0});
    armature->addChildNode(hips);
    hips->setWorldOrientation(scene::quatXYZW(0, 0, 0, 1));
    hips->setWorldPosition({0, 0.98828149f, 0});
    hips->setRotation({{0.99999994f, 0, 0}, 1.5707964f});
    hips->setEulerAngles({1.5707964f, -0.0f, 0});
    // The armature takes the hips' place under their former parent.
    formerParent->addChildNode(armature);
}

void VirtualObject::fitToBoundingBox(scene::Node& node) {
    const scene::BoundingBox box = node.boundingBox();
    const Vec3 min = box.min, max = box.max;
    const float height = max.y - min.y;
    const float depth = max.z - min.z;
    info_.maxHeight = max.y;
    // A model that is deeper than it is tall is taken to lie along Z and is measured by depth
    // instead.
    const bool liesAlongZ = height < depth;
    float extent = height;
    if (liesAlongZ) {
        info_.maxHeight = max.z;
        extent = depth;
    }
    // Example: a box from y 0 to 170 and z -15 to 15 has height 170 > depth 30, so extent 170
    // gives scale 0.01, maxHeight 170, cameraY 0.01 × 85 = 0.85 and cameraZ 0.01 × 1.5 × (170 +
    // 15) = 2.775. An extent of exactly 100 keeps scale 1.
    const float scale = extent > 1000 ? 0.001f : extent > 100 ? 0.01f : 1.0f;
    node.setScale({scale, scale, scale});
    info_.initialScale = scale;
    info_.cameraX = scale * (max.x + min.x) * 0.5f;
    info_.cameraY = scale * (max.y + min.y) * 0.5f;
    info_.cameraZ = scale * 1.5f * (extent + max.z);
    if (liesAlongZ) {
        info_.cameraY = scale * (max.z + min.z) * 0.5f;
        info_.cameraZ = scale * 1.5f * (extent + max.y);
    }
}

void VirtualObject::addModelNodes(const scene::Scene& modelScene) {
    // The child list is copied before the loop because each child is moved into the wrapper while
    // it runs.
    const std::vector<NodePtr> topLevel = modelScene.rootNode()->childNodes();
    for (const NodePtr& child : topLevel) {
        if (child->geometry()) {
            // Only the first material of each top-level node switches to physically based
            // lighting.
            if (auto material = child->geometry()->firstMaterial())
                material->lightingModel = scene::LightingModel::physicallyBased;
        }
        child->setMovable(true);
        wrapperNode_->addChildNode(child);
    }
    addChildNode(wrapperNode_);
}

void VirtualObject::addTPose() {
    const auto reference = platform::storage::AppFolders::current().resources / kReferenceResource;
    // Without the resource file the avatar gets no reference skeleton and load() goes on.
    if (!platform::storage::fileExists(reference)) return;
    addPoseScene(reference, true);
}

void VirtualObject::addPoseScene(const std::filesystem::path& address, bool hidden) {
    auto imported = scene::ImportedModel::import(address, kModelImport);
    if (!imported) {
        // The reference skeleton ships with the app: without it the app cannot work.
        platform::fatal("Unusable app resource: " + address.filename().string() + ": " +
                        imported.error().describe());
    }
    // Copied for the same reason as in addModelNodes: each child moves to the wrapper inside the
    // loop.
    const std::vector<NodePtr> topLevel = imported->modelScene()->rootNode()->childNodes();
    for (const NodePtr& child : topLevel) {
        child->setHidden(hidden);
        child->enumerateHierarchy([](scene::Node& node) {
            // The suffix keeps reference bone names apart from the avatar's, e.g. "mixamorig:Hips"
            // becomes "mixamorig:Hips_a"; unnamed nodes stay unnamed.
            if (!node.name().empty()) node.setName(node.name() + kReferenceSuffix);
        });
        wrapperNode_->addChildNode(child);
    }
}

}  // namespace korvane
