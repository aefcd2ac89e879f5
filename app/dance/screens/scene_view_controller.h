#pragma once
// SceneViewController: a developer's full-screen viewer of the preset avatar on the dance
// stage (DefaultSceneView), drawn live by the UI layer's scene view, with the floor shown,
// camera control by the user (a horizontal drag orbits the camera about the avatar, a
// vertical one moves it nearer or farther) and rendering statistics (frames shown and frames
// a second) in a corner. No screen of the app opens it.
//
// On load it makes the preset avatar's scene node and loads its model (on the main loop), and
// hands the stage's scene to the scene view; from then on the stage belongs to the scene
// view's render thread, and every change to it (staging on appearing, the camera) goes
// through SceneView::perform(). On appearing the floor is enabled and the avatar staged
// without dance parameters, so the camera and light follow the avatar's measured size.
//
// Failures: without a preset avatar the registry's services stop the process; a model that
// cannot be loaded leaves the stage empty (the stage refuses it, and the statistics say so).
//
// Thread: main loop; the stage on the render thread once handed over. Make it with
// ViewController::create<SceneViewController>(services).

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "app/avatars/avatar_model.h"
#include "platform/base/cancellable.h"
#include "platform/ui/screens/view_controller.h"

namespace platform::ui {
class GestureRecognizer;
class Label;
class SceneView;
}  // namespace platform::ui

namespace korvane {

class AvatarAvailableModels;
class DefaultSceneView;
class VirtualObject;

class SceneViewController : public platform::ui::ViewController {
  public:
    struct Services {
        // The avatar shown: the first of the registry's preset avatars.
        AvatarModel preset;
        // Held for the life of the screen, not used further.
        std::shared_ptr<AvatarAvailableModels> avatarAvailableModels;
    };

    explicit SceneViewController(Services services);
    ~SceneViewController() override;

    // The stage. After load it belongs to the scene view's render thread: read it only
    // inside sceneDisplay()->perform().
    const std::shared_ptr<DefaultSceneView>& sceneView() const { return sceneView_; }
    // What shows the stage on screen.
    const std::shared_ptr<platform::ui::SceneView>& sceneDisplay() const { return display_; }
    const std::shared_ptr<VirtualObject>& object() const { return object_; }
    const AvatarModel& preset() const { return services_.preset; }
    const std::shared_ptr<platform::ui::Label>& statisticsLabel() const { return statistics_; }
    // Whether the last staging placed the avatar; none before the first appearance is staged.
    std::optional<bool> isStaged() const;

    // Camera control: turns the camera about the avatar by `yaw` radians and changes its
    // distance by the factor `zoom` (> 0), from where the last staging put it.
    void orbitCamera(double yaw, double zoom);

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    void updateStatistics();
    // The camera-control drag; the two values hold where the camera was when it began.
    void dragged(const std::shared_ptr<double>& startYaw, const std::shared_ptr<double>& startZoom,
                 platform::ui::GestureRecognizer& recognizer);

    // Where the last staging put the camera: the orbit's origin (render thread only).
    struct CameraOrigin;

    Services services_;
    std::shared_ptr<DefaultSceneView> sceneView_;
    std::shared_ptr<VirtualObject> object_;
    std::shared_ptr<platform::ui::SceneView> display_;
    std::shared_ptr<platform::ui::Label> statistics_;
    // Written on the render thread: 0 not yet staged, 1 staged, 2 refused.
    std::shared_ptr<std::atomic<int>> staged_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<CameraOrigin> cameraOrigin_;
    double yaw_ = 0;
    double zoom_ = 1;
    double statisticsSince_ = 0;
    uint64_t framesSince_ = 0;
    double framesPerSecond_ = 0;
};

}  // namespace korvane
