#pragma once
// SceneView: a view that shows a scene live, drawn by the scene layer's offscreen renderer at
// the view's size in pixels (bounds × the window's scale) over a transparent background, so
// whatever lies below the view shows around the scene.
//
// Contract:
//   - Rendering runs on a thread of the view's own, which owns the renderer and, once given
//     to the view, the scene: every change to the scene goes through perform(), which runs
//     the change on that thread before the next frame. The main loop never waits for a frame
//     or for the scene: perform() and setScene() only queue.
//   - When the view's superview clips to its bounds, only the part of the view inside the
//     superview is drawn (the rest would not show), with the pixels the whole frame has there.
//   - The scene is rendered only while it can show: while the view or an ancestor is hidden
//     (the preview behind the dance's movie), the thread draws nothing and the last frame
//     stays; it goes on when the view is shown again.
//   - Finished frames are handed to the main loop and drawn on the view's next redraw. The
//     thread draws the next frame while the main loop has yet to take the last one, but
//     waits when two are not taken yet.
//   - Scene time: seconds since the view started playing (SceneViewOptions::sceneTime can
//     supply another source, read on the render thread). Animations are evaluated at it.
//   - Animation events (scene::AnimationEvent of the animations on the scene's nodes) are
//     called on the main loop when playback passes their key time: at the first frame for
//     key time 0, and once per pass after that.
//   - A failure to make the renderer (no EGL) is logged once; the view stays empty.
//   - A program's end: stopAllRendering() ends the render thread of every view there is, however
//     long each view itself lives on, and no view made after it starts one. Nothing draws a
//     scene while the process ends (the graphics driver's exit handlers would take its state
//     away under a frame).
//
// Threads: the view itself is a main-loop object; perform() changes run on the render
// thread; event handlers and frame hand-over run on the main loop.
//
//   auto stage = std::make_shared<SceneView>();
//   stage->setScene(scene, cameraNode);
//   stage->perform([avatar](scene::Scene& scene) { scene.rootNode()->addChildNode(avatar); });

#include <functional>
#include <memory>
#include <optional>

#include "platform/image/image.h"
#include "platform/scene/node.h"
#include "platform/scene/scene.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

struct SceneViewOptions {
    double framesPerSecond = 30;
    // The scene time for the next frame, called on the render thread; none: seconds since
    // the view started playing.
    std::function<double()> sceneTime;
};

class SceneView : public View {
  public:
    explicit SceneView(Rect frame = {}, SceneViewOptions options = {});
    ~SceneView() override;

    // Hands the scene and the node whose camera looks at it to the render thread; from now
    // on only perform() touches the scene.
    void setScene(scene::ScenePtr scene, scene::NodePtr pointOfView);
    // Runs `change` on the render thread before the next frame, with the scene (nothing when
    // there is no scene yet).
    void perform(std::function<void(scene::Scene&)> change);
    void setPointOfView(scene::NodePtr pointOfView);

    // Whether the thread renders: playing and not hidden (nor an ancestor), and its rendering
    // not stopped for good.
    bool isRendering() const;
    bool isPlaying() const;
    // Paused, the thread renders nothing and the last frame stays.
    void setPlaying(bool playing);

    // Frames the main loop has taken so far.
    uint64_t deliveredFrameCount() const;
    // Size in pixels of the last frame taken, all of it (zero before the first).
    Size lastFramePixelSize() const;
    // Called on the main loop after each frame taken.
    void setFrameObserver(std::function<void()> observer);

    // Ends the render thread of every scene view and waits for each (a frame under way is
    // finished first); a view made afterwards starts none. The views keep their last frames
    // and may go whenever their owners let them. The last step of a program that showed
    // scenes, after its screens are gone: no view still held somewhere draws while the process
    // ends. Main thread.
    static void stopAllRendering();

  protected:
    void draw(GraphicsContext& context, const Rect& rect) override;
    void layoutSubviews() override;
    void didMoveToWindow() override;
    void hiddenAncestryDidChange() override;

  private:
    struct Shared;
    void updatePixelSize();
    // Where the last picture goes in the view (points); only with a picture.
    Rect pictureRect() const;
    // On the main loop: the render thread's frame (none when it could not draw one).
    // `drawn`: the part of the frame the picture holds (pixels of a frame `pixels` large).
    void takeFrame(const std::optional<platform::image::Image>& picture, Rect drawn, Size pixels);

    std::shared_ptr<Shared> shared_;
    std::function<void()> frameObserver_;
    struct Presented;
    std::unique_ptr<Presented> presented_;
    uint64_t delivered_ = 0;
};

}  // namespace platform::ui
