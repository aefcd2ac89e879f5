#pragma once
// The stage an avatar dances on: its own scene with a camera that carries an ambient
// light, a front light that casts soft shadows, an optional shadow-catching floor and one
// avatar (VirtualObject). setObject places the avatar and, when the dance brings scene
// parameters, positions avatar, floor, camera and light after them and shows the dance's
// background picture; without parameters it derives camera and light from the avatar's
// measured size. The recorder renders the stage's scene from pointOfView().
//
// The stage's nodes are made on first use and live as long as the stage. All calls come
// from the one thread that owns the stage.

#include <memory>
#include <optional>

#include "app/dance/catalogue_documents.h"
#include "app/dance/virtual_object.h"
#include "platform/base/geometry.h"
#include "platform/base/result.h"
#include "platform/image/image.h"
#include "platform/scene/scene.h"

namespace korvane {

class DefaultSceneView {
  public:
    DefaultSceneView();
    virtual ~DefaultSceneView();
    DefaultSceneView(const DefaultSceneView&) = delete;
    DefaultSceneView& operator=(const DefaultSceneView&) = delete;

    // updateFloor shows the floor only when this is true.
    bool enableFloor() const { return enableFloor_; }
    void setEnableFloor(bool enable) { enableFloor_ = enable; }
    const std::shared_ptr<VirtualObject>& object() const { return object_; }

    const platform::scene::NodePtr& cameraNode();
    const platform::scene::NodePtr& floorNode();
    const platform::scene::NodePtr& cameraAmbientLightNode();
    const platform::scene::NodePtr& frontLightNode();

    // The scene setUp made; none after setScene(nullptr).
    const platform::scene::ScenePtr& scene() const { return scene_; }
    void setScene(platform::scene::ScenePtr scene) { scene_ = std::move(scene); }
    // What the stage is seen from: the camera node.
    platform::scene::NodePtr pointOfView() { return cameraNode(); }
    // Clear: what shows where nothing is drawn and the scene has no background.
    platform::Color backgroundColor() const { return backgroundColor_; }

    // A new empty scene holding the camera and the front light, then updateFloor.
    virtual void setUp();
    // Adds the floor (once) when enabled, removes it otherwise; nothing without a scene.
    virtual void updateFloor();
    // Stages a loaded avatar, after the dance's parameters when there are any (an empty
    // background image is none). Refuses an avatar that is not loaded: it has no measured
    // size to place a camera by.
    virtual platform::Status setObject(std::shared_ptr<VirtualObject> object,
                                       const std::optional<SceneParameters>& parameters,
                                       const platform::image::Image& backgroundImage);

  private:
    void placeWithoutParameters(VirtualObject& object);
    void placeWithParameters(VirtualObject& object, const SceneParameters& parameters,
                             const platform::image::Image& backgroundImage);

    bool enableFloor_ = false;
    std::shared_ptr<VirtualObject> object_;
    platform::scene::NodePtr cameraNode_;
    platform::scene::NodePtr floorNode_;
    platform::scene::NodePtr cameraAmbientLightNode_;
    platform::scene::NodePtr frontLightNode_;
    platform::scene::ScenePtr scene_;
    platform::Color backgroundColor_ = platform::Color::clear();
};

}  // namespace korvane
