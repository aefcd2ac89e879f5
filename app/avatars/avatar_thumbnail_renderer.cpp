/*
 * Renders an avatar's thumbnail offscreen. make() sizes a renderer from the UI config. render()
 * loads the avatar's scene node, stages it alone in a DefaultSceneView, poses it from the A-pose
 * file and draws one frame. renderRequest() routes each outcome back to AvatarsViewModel: a
 * successful render goes to saveThumbnail, and a null renderer or a failed render goes to
 * thumbnailNotRendered, so the view model's queue hears back in every case.
 */
#include "app/avatars/avatar_thumbnail_renderer.h"

#include "app/core/config.h"
#include "app/core/console_line.h"
#include "app/dance/default_scene_view.h"
#include "app/dance/virtual_object.h"
#include "platform/scene/model_import.h"
#include "platform/scene/offscreen_renderer.h"

namespace korvane {

namespace scene = platform::scene;

std::unique_ptr<AvatarThumbnailRenderer> AvatarThumbnailRenderer::make(
    std::filesystem::path aPoseFile) {
    const Config::UI ui;
    scene::RendererOptions options;
    // The configured shoot size is truncated to whole pixels for the renderer options.
    options.width = static_cast<int>(ui.avatarScreenShootSize.width);
    options.height = static_cast<int>(ui.avatarScreenShootSize.height);
    auto renderer = scene::OffscreenRenderer::create(options);
    // When no renderer can be created the reason is printed and make() gives null, and
    // renderRequest then reports each request as not rendered.
    if (!renderer) {
        printConsoleLine("Avatar thumbnails are off: " + renderer.error().describe());
        return nullptr;
    }
    return std::unique_ptr<AvatarThumbnailRenderer>(
        new AvatarThumbnailRenderer(std::move(*renderer), std::move(aPoseFile)));
}

AvatarThumbnailRenderer::AvatarThumbnailRenderer(std::unique_ptr<scene::OffscreenRenderer> renderer,
                                                 std::filesystem::path aPoseFile)
    : renderer_(std::move(renderer)),
      sceneView_(std::make_unique<DefaultSceneView>()),
      aPoseFile_(std::move(aPoseFile)) {}

AvatarThumbnailRenderer::~AvatarThumbnailRenderer() = default;

platform::Result<platform::image::Image> AvatarThumbnailRenderer::render(
    const std::shared_ptr<VirtualObject>& object) {
    // Loading is asked for on every render; the loadingStatus read afterwards decides whether to
    // go on.
    object->load();
    if (object->info().loadingStatus != VirtualObject::LoadingType::loaded) {
        return platform::fail(
            platform::Error("the model " + object->modelURL().string() + " does not load"));
    }
    if (auto staged = sceneView_->setObject(object, std::nullopt, platform::image::Image());
        !staged) {
        return platform::fail(staged.error());
    }
    const std::string name = aPoseFile_.stem().string();
    // The pose file is imported again on each call. Its animation scene is looked up as
    // "<stem>-1", and frame 1 is applied to the staged scene's root node, where the stem is the
    // pose file's name without its extension.
    auto pose = scene::ImportedModel::import(aPoseFile_, {.joinIdenticalVertices = true});
    if (!pose) {
        printConsoleLine("The A pose cannot be read (" + pose.error().message +
                         "); the thumbnail shows the loaded pose");
    } else if (auto animation = pose->animationScene(name + "-1")) {
        VirtualObject::applyPoseFrame(animation->rootNode(), name, 1,
                                      sceneView_->scene()->rootNode());
    }
    // Renders at time 0 on a clear colour, so the background of the picture is transparent.
    return renderer_->render(*sceneView_->scene(), sceneView_->pointOfView(), 0,
                             platform::Color::clear());
}

void renderRequest(AvatarThumbnailRenderer* renderer, AvatarsViewModel& viewModel,
                   const AvatarsViewModel::ScreenshotRequest& request) {
    if (!renderer) {
        viewModel.thumbnailNotRendered(request.avatar);
        return;
    }
    auto image = renderer->render(request.object);
    if (!image) {
        printConsoleLine("No thumbnail for avatar " + request.avatar.identifier + ": " +
                         image.error().describe());
        viewModel.thumbnailNotRendered(request.avatar);
        return;
    }
    (void)viewModel.saveThumbnail(*image, request.avatar);
}

}  // namespace korvane
