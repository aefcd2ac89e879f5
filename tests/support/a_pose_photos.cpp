/*
 * Renders the preset avatar in the A-pose, one image per shot, in the order given. It imports the
 * A-pose model once, takes its named animation scene and makes one offscreen renderer of the
 * requested size. Then, for each shot, it loads a fresh avatar, places it on a floored stage
 * turned and lit as stageFor sets out, poses it and renders it against a warm grey wall. Any
 * failure ends the whole run with an error and no list of photos.
 */
#include "tests/support/a_pose_photos.h"

#include "app/dance/default_scene_view.h"
#include "platform/scene/model_import.h"
#include "platform/scene/offscreen_renderer.h"
#include "tests/support/preset_assets.h"

namespace korvane::test {

namespace scene = platform::scene;

namespace {

// A light warm grey wall: plain, but not the white a body's outline would melt into.
constexpr platform::Color kWall{0.82f, 0.80f, 0.76f, 1.0f};

// Only the avatar's turn about the vertical axis and the camera position come from the shot;
// scale, camera orientation and lighting are the same for every shot.
SceneParameters stageFor(const APoseShot& shot) {
    SceneParameters p;
    p.avatarEulerAnglesDegrees = {0, shot.turnDegrees, 0};
    p.avatarScale = 1;
    p.ambientLightIntensity = 350;
    p.cameraPosition = shot.camera;
    p.cameraEulerAnglesDegrees = {0, 0, 0};
    p.lightPosition = {0.6f, 2.6f, 2.2f};
    p.lightShadowRadius = 12;
    p.lightIntensity = 900;
    p.lightShadowAlpha = 0.35;
    return p;
}

}  // namespace

platform::Result<std::vector<platform::image::Image>> photographAPose(
    const PresetAssets& assets, int width, int height, const std::vector<APoseShot>& shots) {
    auto pose = scene::ImportedModel::import(assets.aPose(),
                                             {.joinIdenticalVertices = true, .flipUVs = false});
    if (!pose) return platform::fail("the A-pose cannot be imported: " + pose.error().message);
    const auto aPose = pose->animationScene("mirtan_A_pose_fixed-1");
    if (!aPose) return platform::fail("the A-pose has no animation");
    auto renderer = scene::OffscreenRenderer::create({width, height});
    if (!renderer) return platform::fail(renderer.error());

    std::vector<platform::image::Image> photos;
    for (const APoseShot& shot : shots) {
        // A fresh avatar for each photo: posing works from the bones' current orientation, so
        // posing one avatar twice would turn its arms further.
        auto avatar = VirtualObject::make(assets.avatar());
        avatar->load();
        if (avatar->info().loadingStatus != VirtualObject::LoadingType::loaded)
            return platform::fail("the preset avatar cannot be loaded");
        DefaultSceneView stage;
        stage.setEnableFloor(true);
        stage.updateFloor();
        if (auto placed = stage.setObject(avatar, stageFor(shot), {}); !placed)
            return platform::fail(placed.error());
        // Applies frame 1 of the A-pose animation to the stage's scene, after setObject has put
        // the avatar into it.
        VirtualObject::applyPoseFrame(aPose->rootNode(), "photo", 1, stage.scene()->rootNode());
        auto frame = (*renderer)->render(*stage.scene(), stage.pointOfView(), 0, kWall);
        if (!frame) return platform::fail(frame.error());
        photos.push_back(std::move(*frame));
    }
    return photos;
}

}  // namespace korvane::test
