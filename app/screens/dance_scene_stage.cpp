/*
 * Puts a prepared dance on the 3D stage and keeps a per-staging start counter, so the pager's
 * model hears of loop starts without a duplicate for the first one. stage() runs its steps in a
 * fixed order and returns at the first failure. A failure after the animations are stripped leaves
 * the avatar loaded but still.
 */
#include "app/screens/dance_scene_stage.h"

#include <limits>

#include "app/dance/virtual_object.h"
#include "app/screens/dances_preview_view_model.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/scene/model_import.h"

namespace korvane {

namespace scene = platform::scene;

std::string danceAnimationKey(const std::filesystem::path& animationURL) {
    // Only the last extension is dropped: "tango.v2.fbx" has the stem "tango.v2", so its key is
    // "tango.v2-1".
    return animationURL.stem().string() + "-1";
}

std::shared_ptr<DanceSceneStage> DanceSceneStage::make(
    std::shared_ptr<DefaultSceneView> sceneView, std::weak_ptr<DancesPreviewViewModel> model) {
    return std::shared_ptr<DanceSceneStage>(
        new DanceSceneStage(std::move(sceneView), std::move(model)));
}

DanceSceneStage::DanceSceneStage(std::shared_ptr<DefaultSceneView> sceneView,
                                 std::weak_ptr<DancesPreviewViewModel> model)
    : sceneView_(std::move(sceneView)), model_(std::move(model)) {
    // The scene view is set up only when it has no scene yet, so a view that is already staged
    // keeps its scene.
    if (!sceneView_->scene()) sceneView_->setUp();
}

platform::Status DanceSceneStage::stage(const PreparedScene& prepared) {
    const auto& avatar = prepared.virtualObject;
    if (!avatar) return platform::fail("the scene has no avatar");
    avatar->load();
    if (sceneView_->scene()) removeAllAnimationsRecursively(*sceneView_->scene()->rootNode());

    const auto& dance = prepared.parsedDanceModel;
    auto imported = scene::ImportedModel::import(dance.animationURL, {true, false});
    if (!imported) return platform::fail(imported.error());
    auto animationScene = imported->animationScene(danceAnimationKey(dance.animationURL));
    if (!animationScene) {
        return platform::fail(platform::Error("the animation file has no animation " +
                                              danceAnimationKey(dance.animationURL)));
    }
    if (auto staged = sceneView_->setObject(avatar, dance.sceneParameters, {}); !staged)
        return staged;

    // Each staging gets its own counter. The event captures this one instead of reading counter_,
    // so a firing left over from an earlier animation counts on its old counter and cannot disturb
    // the new one.
    auto counter = std::make_shared<std::atomic<int64_t>>(0);
    counter_ = counter;
    auto settings = scene::AnimationSettings::defaults();
    settings.repeatCount = std::numeric_limits<float>::max();
    const std::string id = dance.id;
    settings.animationEvents = {scene::AnimationEvent{
        0.0f, platform::bindWeak(this, &DanceSceneStage::stagedLoopStarted, counter, id)}};
    auto applied = VirtualObject::applySkeletalAnimation(*animationScene, animationKey, settings,
                                                         sceneView_->scene()->rootNode());
    loopDuration_ = applied.duration;
    // The count becomes 1 for the start that the report below announces. The event's first firing
    // sees 1, skips, and raises the count to 2, so the second loop's firing is the first one it
    // reports.
    counter->fetch_add(1);
    // The pager's model lives on the main loop; staging may run on the scene's own thread.
    auto report = [model = model_, id] {
        if (auto pager = model.lock()) {
            pager->isAnimationAdded = true;
            pager->animationStarted(id);
        }
    };
    // On the main thread the model is told at once; on any other thread the report is posted and
    // arrives on a later turn.
    if (platform::dispatch::isMainThread()) {
        report();
    } else {
        platform::dispatch::main().async(report);
    }
    return {};
}

void DanceSceneStage::loopStarted(const std::string& danceId) {
    stagedLoopStarted(counter_, danceId);
}

void DanceSceneStage::stagedLoopStarted(const std::shared_ptr<std::atomic<int64_t>>& counter,
                                        const std::string& danceId) {
    if (counter->load() > 1) {
        if (auto model = model_.lock()) model->animationStarted(danceId);
    }
    counter->fetch_add(1);
}

}  // namespace korvane
