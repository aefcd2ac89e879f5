/*
 * Shows one preset avatar staged in a live scene view, with a drag that orbits and zooms the
 * camera and a corner label of frame statistics. viewDidLoad builds the view tree, starts loading
 * the model, and hooks up the frame observer and the pan gesture. viewWillAppear stages the avatar
 * on the render thread through perform() and records where the camera landed in the shared
 * CameraOrigin. orbitCamera then places the camera relative to that origin, so the camera only
 * moves once a staging has set placed. The staged_ atomic carries the staging result from the
 * render thread back to isStaged() and the label.
 */
#include "app/dance/screens/scene_view_controller.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/core/console_line.h"
#include "app/dance/default_scene_view.h"
#include "app/dance/virtual_object.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/gestures/pan_gesture_recognizer.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/scene/scene_view.h"

namespace korvane {

namespace ui = platform::ui;
namespace scene = platform::scene;

namespace {

// Seconds on the main loop's clock as a double; only differences between calls are used, to
// measure the frames-per-second window.
double viewerSeconds() {
    return std::chrono::duration<double>(platform::dispatch::main().now().time_since_epoch())
        .count();
}

}  // namespace

// Render-thread closures share this struct by pointer instead of reading the controller. placed
// stays false until a staging succeeds, which keeps orbitCamera from moving the camera about a
// zero origin.
struct SceneViewController::CameraOrigin {
    scene::Vec3 position{0};
    scene::Vec3 eulerAngles{0};
    scene::Vec3 target{0};
    bool placed = false;
};

SceneViewController::SceneViewController(Services services)
    : services_(std::move(services)),
      sceneView_(std::make_shared<DefaultSceneView>()),
      cameraOrigin_(std::make_shared<CameraOrigin>()) {
    sceneView_->setUp();
}

SceneViewController::~SceneViewController() {
    printConsoleLine("deinit SceneViewController");
}

// Decodes the render thread's staged_ value: 1 gives true and 2 gives false. 0 (not yet staged),
// or any other value, gives no value.
std::optional<bool> SceneViewController::isStaged() const {
    switch (staged_->load()) {
        case 1:
            return true;
        case 2:
            return false;
        default:
            return std::nullopt;
    }
}

void SceneViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    object_ = VirtualObject::make(services_.preset.bodyURL);
    object_->load();

    const auto& root = view();
    root->setBackgroundColor(platform::Color::black());
    display_ = std::make_shared<ui::SceneView>();
    display_->setScene(sceneView_->scene(), sceneView_->pointOfView());
    root->addSubview(display_);
    display_->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::pinEdgesToSuperview(*display_);

    statistics_ = std::make_shared<ui::Label>();
    statistics_->setFont(ui::Font::system(12, ui::FontWeight::medium));
    statistics_->setTextColor(platform::Color::white());
    statistics_->setNumberOfLines(2);
    statistics_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(statistics_);
    ui::LayoutConstraint::activate({
        statistics_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 12),
        statistics_->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor(),
                                                      -12),
    });
    // The label refreshes on each frame the display reports. The call below fills it before any
    // frame arrives, and statisticsSince_ starts the first one-second rate window.
    display_->setFrameObserver(platform::bindWeak(this, &SceneViewController::updateStatistics));
    statisticsSince_ = viewerSeconds();
    updateStatistics();

    // Camera control: the drag's horizontal travel turns the camera, its vertical travel
    // moves it nearer (up) or farther (down).
    auto startYaw = std::make_shared<double>(0);
    // The gesture's callbacks share these two values, which keep the yaw and zoom from the moment
    // the drag began. Each update is then taken from the start values, so changes do not compound.
    auto startZoom = std::make_shared<double>(1);
    auto pan = std::make_shared<ui::PanGestureRecognizer>(
        platform::bindWeak(this, &SceneViewController::dragged, startYaw, startZoom));
    display_->addGestureRecognizer(pan);
}

void SceneViewController::dragged(const std::shared_ptr<double>& startYaw,
                                  const std::shared_ptr<double>& startZoom,
                                  ui::GestureRecognizer& recognizer) {
    // The cast holds because dragged is bound only to the pan recognizer made in viewDidLoad.
    auto& drag = static_cast<ui::PanGestureRecognizer&>(recognizer);
    if (drag.state() == ui::GestureState::began) {
        *startYaw = yaw_;
        *startZoom = zoom_;
    }
    // The translation is the total since the drag began. For example, 100 points right turns the
    // camera by -1 radian; 100 points down multiplies the distance by exp(0.4), about 1.49; 100
    // points up multiplies it by about 0.67.
    const auto moved = drag.translationIn(display_.get());
    orbitCamera(*startYaw - moved.x * 0.01, *startZoom * std::exp(moved.y * 0.004));
}

void SceneViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The closure captures only shared pointers and no this. On the render thread it enables the
    // floor, stages the object with no dance parameters and stores the outcome as 1 or 2.
    display_->perform([stage = sceneView_, object = object_, staged = staged_,
                       origin = cameraOrigin_](scene::Scene&) {
        stage->setEnableFloor(true);
        stage->updateFloor();
        const bool placed = bool(stage->setObject(object, std::nullopt, {}));
        staged->store(placed ? 1 : 2);
        origin->placed = placed;
        // On refusal the origin keeps placed false, so orbitCamera leaves the camera alone.
        if (!placed) return;
        const auto& camera = stage->cameraNode();
        origin->position = camera->position();
        origin->eulerAngles = camera->eulerAngles();
        // The camera sits at twice the avatar's camera height: it looks at the middle.
        origin->target = scene::Vec3(0, origin->position.y / 2, 0);
    });
    // Reapplies the current yaw and zoom, so a returning screen keeps the user's camera angle and
    // distance.
    orbitCamera(yaw_, zoom_);
}

void SceneViewController::orbitCamera(double yaw, double zoom) {
    yaw_ = yaw;
    // A zoom that is zero, negative, NaN or infinite is ignored and the previous zoom is kept; yaw
    // is always taken.
    if (zoom > 0 && std::isfinite(zoom)) zoom_ = zoom;
    // Before viewDidLoad there is no display: the values are only stored, and they take effect
    // when viewWillAppear calls this again.
    if (!display_) return;
    display_->perform([stage = sceneView_, origin = cameraOrigin_, yaw = float(yaw_),
                       zoom = float(zoom_)](scene::Scene&) {
        if (!origin->placed) return;
        // The offset from the target is scaled by zoom and rotated about the vertical axis by yaw;
        // its height is scaled but not rotated. For example, an offset of (0,0,4) with yaw pi/2
        // and zoom 1 turns to (4,0,0).
        const scene::Vec3 offset = (origin->position - origin->target) * zoom;
        const float c = std::cos(yaw), s = std::sin(yaw);
        const scene::Vec3 turned(c * offset.x + s * offset.z, offset.y,
                                 -s * offset.x + c * offset.z);
        const auto& camera = stage->cameraNode();
        camera->setPosition(origin->target + turned);
        // The camera's heading turns by the same angle as its position, while its pitch and roll
        // keep their staged values.
        camera->setEulerAngles(
            scene::Vec3(origin->eulerAngles.x, origin->eulerAngles.y + yaw, origin->eulerAngles.z));
    });
}

void SceneViewController::updateStatistics() {
    const double now = viewerSeconds();
    const uint64_t frames = display_ ? display_->deliveredFrameCount() : 0;
    // The rate is recomputed at most once a second, from the frames delivered over the elapsed
    // window. For example, 90 frames over 1.5 s gives 60.0 fps. Between updates the label shows
    // the last rate with the live frame count.
    if (now - statisticsSince_ >= 1) {
        framesPerSecond_ = double(frames - framesSince_) / (now - statisticsSince_);
        framesSince_ = frames;
        statisticsSince_ = now;
    }
    const auto size = display_ ? display_->lastFramePixelSize() : platform::Size{};
    char text[160];
    // snprintf cuts the text to the 160-byte buffer. The note appears only when staging was
    // refused, not before staging, when isStaged() has no value.
    std::snprintf(text, sizeof text, "%llu frames  %.1f fps\n%d x %d px%s",
                  static_cast<unsigned long long>(frames), framesPerSecond_, int(size.width),
                  int(size.height), isStaged() == false ? "  (avatar not loaded)" : "");
    statistics_->setText(std::string(text));
}

}  // namespace korvane
