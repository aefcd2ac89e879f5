#pragma once
// AvatarThumbnailRenderer: the avatar list's offscreen renderer. It stages an avatar's scene
// node alone, poses it in the A pose and renders one still of 600 × 1000 on a transparent
// background; renderRequest() hands the result to the list's view model, which stores it as
// the avatar's "thumbnail.png".
//
// Failures: without a GPU context make() gives none, and the list then shows no thumbnails
// (the queue still moves on); a model that does not load, or a render that fails, is logged,
// nothing is saved (a blank picture would stand as the thumbnail for good) and the queue moves
// on. The A pose is read again for each render; when it cannot be read, or finds no bones, the
// avatar is drawn in the pose it was loaded in.
//
// Threads: made and used on the main loop (the renderer belongs to its thread).

#include <filesystem>
#include <memory>

#include "app/avatars/avatars_view_model.h"
#include "platform/base/result.h"
#include "platform/image/image.h"

namespace platform::scene {
class OffscreenRenderer;
}

namespace korvane {

class DefaultSceneView;
class VirtualObject;

class AvatarThumbnailRenderer {
  public:
    // None when no offscreen renderer can be made here. `aPoseFile` is the app resource by default.
    static std::unique_ptr<AvatarThumbnailRenderer> make(
        std::filesystem::path aPoseFile = AvatarModel::aPoseAnimationURL());
    ~AvatarThumbnailRenderer();

    // Loads the node's model when needed, stages it alone and renders it.
    platform::Result<platform::image::Image> render(const std::shared_ptr<VirtualObject>& object);

  private:
    AvatarThumbnailRenderer(std::unique_ptr<platform::scene::OffscreenRenderer> renderer,
                            std::filesystem::path aPoseFile);

    std::unique_ptr<platform::scene::OffscreenRenderer> renderer_;
    std::unique_ptr<DefaultSceneView> sceneView_;
    std::filesystem::path aPoseFile_;
};

// What the list screen does with a thumbnail request: render and save, or move on without
// saving. `renderer` may be null (no GPU context).
void renderRequest(AvatarThumbnailRenderer* renderer, AvatarsViewModel& viewModel,
                   const AvatarsViewModel::ScreenshotRequest& request);

}  // namespace korvane
