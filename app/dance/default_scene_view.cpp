/*
 * Builds the avatar's stage: each getter creates its node on first call and keeps it in a member,
 * so later calls return that same node. setUp hangs the camera (which carries the ambient light)
 * and the front light on a fresh scene. setObject swaps the staged avatar and then places it in
 * one of two ways. With scene parameters it copies them onto the avatar, floor, camera and both
 * lights. Without them it places the camera and front light from the avatar's measured info.
 * updateFloor attaches or detaches the floor node according to the enable flag.
 */
#include "app/dance/default_scene_view.h"

#include <cmath>

#include "app/core/logger.h"
#include "app/core/named_colors.h"

namespace korvane {

namespace scene = platform::scene;
using scene::NodePtr;
using scene::Vec3;

namespace {

// Degrees to radians as the stage has always converted them: in 32-bit floats, with
// 3.1415925 rather than the float nearest to π.
Vec3 radians(const CoordinatePosition& degrees) {
    constexpr float kPi = 3.1415925f;
    return {degrees.x * kPi / 180.0f, degrees.y * kPi / 180.0f, degrees.z * kPi / 180.0f};
}

// Copies the components unchanged; positions go through here, angles through radians.
Vec3 vector(const CoordinatePosition& position) {
    return {position.x, position.y, position.z};
}

// Black with the given alpha: the front light starts at 0.5, and placeWithParameters replaces it
// with the dance's lightShadowAlpha.
platform::Color shadowColor(float alpha) {
    return namedColor("black").withAlpha(alpha);
}

}  // namespace

// Inside the constructor the virtual setUp resolves to this class's own version.
DefaultSceneView::DefaultSceneView() {
    setUp();
}

DefaultSceneView::~DefaultSceneView() {
    KLOG_INFO("deinit DefaultSceneView");
}

// Creating the camera also creates the ambient light as its child, so that light moves with the
// camera.
const NodePtr& DefaultSceneView::cameraNode() {
    if (!cameraNode_) {
        cameraNode_ = scene::Node::make();
        cameraNode_->setCamera(std::make_shared<scene::Camera>());
        cameraNode_->addChildNode(cameraAmbientLightNode());
    }
    return cameraNode_;
}

// The shadowOnly model with a fully transparent diffuse shows only the shadows cast onto the floor
// over whatever lies behind it.
const NodePtr& DefaultSceneView::floorNode() {
    if (!floorNode_) {
        auto floor = scene::Geometry::makeFloor(0);
        auto material = std::make_shared<scene::Material>();
        material->lightingModel = scene::LightingModel::shadowOnly;
        material->diffuse.setColor(platform::Color::white().withAlpha(0));
        floor->materials = {material};
        floorNode_ = scene::Node::make();
        floorNode_->setGeometry(floor);
    }
    return floorNode_;
}

// All bits set in categoryBitMask: the light reaches nodes of every category.
const NodePtr& DefaultSceneView::cameraAmbientLightNode() {
    if (!cameraAmbientLightNode_) {
        auto light = std::make_shared<scene::Light>();
        light->type = scene::Light::Type::ambient;
        light->color = platform::Color::white();
        light->intensity = 150;
        light->categoryBitMask = ~0u;
        cameraAmbientLightNode_ = scene::Node::make();
        cameraAmbientLightNode_->setLight(light);
    }
    return cameraAmbientLightNode_;
}

// The light that casts the avatar's shadow; placeWithParameters later overwrites its position,
// shadowRadius, intensity and shadowColor.
const NodePtr& DefaultSceneView::frontLightNode() {
    if (!frontLightNode_) {
        auto light = std::make_shared<scene::Light>();
        light->automaticallyAdjustsShadowProjection = true;
        light->maximumShadowDistance = 200;
        light->orthographicScale = 1;
        light->shadowMapWidth = 1024;
        light->shadowMapHeight = 1024;
        light->shadowMode = scene::Light::ShadowMode::forward;
        light->shadowSampleCount = 128;
        light->shadowRadius = 30;
        light->shadowBias = 32;
        light->castsShadow = true;
        light->type = scene::Light::Type::omni;
        light->intensity = 1000;
        light->attenuationFalloffExponent = 0;
        light->categoryBitMask = ~0u;
        light->shadowColor = shadowColor(0.5f);
        frontLightNode_ = scene::Node::make();
        frontLightNode_->setMovable(true);
        frontLightNode_->setLight(light);
    }
    return frontLightNode_;
}

// The scene must exist before updateFloor, which adds nothing without one.
void DefaultSceneView::setUp() {
    backgroundColor_ = platform::Color::clear();
    scene_ = std::make_shared<scene::Scene>();
    scene_->rootNode()->addChildNode(cameraNode());
    scene_->rootNode()->addChildNode(frontLightNode());
    updateFloor();
}

// Calling floorNode() creates the floor even when it stays disabled. Removal works with or without
// a scene.
void DefaultSceneView::updateFloor() {
    if (!enableFloor_) {
        floorNode()->removeFromParentNode();
        return;
    }
    // The parent check keeps repeated calls from adding the floor twice.
    if (!scene_ || floorNode()->parent()) return;
    scene_->rootNode()->addChildNode(floorNode());
}

platform::Status DefaultSceneView::setObject(std::shared_ptr<VirtualObject> object,
                                             const std::optional<SceneParameters>& parameters,
                                             const platform::image::Image& backgroundImage) {
    // A refused avatar leaves the previously staged one in place.
    if (!object || object->info().loadingStatus != VirtualObject::LoadingType::loaded) {
        return platform::fail("DefaultSceneView cannot stage an avatar that is not loaded");
    }
    // The old avatar leaves the scene before the new one takes its place.
    if (object_) object_->removeFromParentNode();
    object_ = std::move(object);

    // An opaque black specular colour removes highlights from the body. This only applies when a
    // body child has geometry with a first material.
    if (const NodePtr body = object_->childNode(VirtualObject::kBodyName)) {
        if (body->geometry()) {
            if (auto material = body->geometry()->firstMaterial())
                material->specular.setColor({0, 0, 0, 1});
        }
    }
    if (parameters) {
        placeWithParameters(*object_, *parameters, backgroundImage);
    } else {
        placeWithoutParameters(*object_);
    }
    // After setScene(nullptr) the avatar is placed but hangs in no scene.
    if (scene_) scene_->rootNode()->addChildNode(object_);
    return {};
}

void DefaultSceneView::placeWithoutParameters(VirtualObject& object) {
    object.setPosition({0, 0, 0});
    object.setEulerAngles({0, 0, 0});
    object.setScale({1, 1, 1});
    const VirtualObject::VirtualInfo& info = object.info();
    // Example: cameraY 1 and cameraZ 4 put the camera at (cameraX, 2, 4) with pitch -atan(0.1875)
    // ≈ -0.185 rad, tilted down. The light goes to (0, 3, 4). Neither light's intensity is reset
    // here, so values set by an earlier dance's parameters stay.
    cameraNode()->setPosition({info.cameraX, 2 * info.cameraY, info.cameraZ});
    cameraNode()->setEulerAngles({-std::atan(0.75f * info.cameraY / info.cameraZ), 0, 0});
    frontLightNode()->setPosition({0, 3 * info.cameraY, info.cameraZ});
}

void DefaultSceneView::placeWithParameters(VirtualObject& object, const SceneParameters& parameters,
                                           const platform::image::Image& backgroundImage) {
    const CoordinatePosition& at = parameters.avatarPosition;
    // The dance's y is an offset from the avatar's own yPosition: 0.2 plus -0.1 gives 0.1.
    object.setPosition({at.x, object.info().yPosition + at.y, at.z});
    object.setEulerAngles(radians(parameters.avatarEulerAnglesDegrees));
    cameraAmbientLightNode()->light()->intensity = float(parameters.ambientLightIntensity);
    object.setScale(Vec3(parameters.avatarScale));
    floorNode()->setPosition(vector(parameters.floorPosition));
    cameraNode()->setPosition(vector(parameters.cameraPosition));
    cameraNode()->setEulerAngles(radians(parameters.cameraEulerAnglesDegrees));
    frontLightNode()->setPosition(vector(parameters.lightPosition));
    const auto& light = frontLightNode()->light();
    light->shadowRadius = float(parameters.lightShadowRadius);
    light->intensity = float(parameters.lightIntensity);
    light->shadowColor = shadowColor(float(parameters.lightShadowAlpha));
    if (scene_) {
        // An empty image clears the background, so an earlier dance's picture does not remain.
        if (!backgroundImage.empty()) {
            scene_->setBackground(scene::share(backgroundImage));
        } else {
            scene_->clearBackground();
        }
    }
}

}  // namespace korvane
