#pragma once
// DanceSceneStage: stages the pager's prepared scene on its 3D stage: loads the avatar,
// removes every animation, imports the dance's animation file and takes its animation
// "<file name without extension>-1", places the avatar after the dance's scene parameters,
// and applies the animation to the skeleton under the stage's root node under
// "animationKey", looping for good, with one animation event at key time 0. Then it tells the
// pager's model that a scene was added and that the dance started.
//
// The start counter: staging reports the first start itself and counts it; the event at
// key time 0 reports a start only when the counter is above 1, then counts. So the first
// firing (at the first start) is skipped and every later loop restart is reported once. The
// counter is atomic: the event runs on the thread that evaluates the scene's animations.
//
// A file without the animation stages nothing new: the previous avatar stays, without
// animation. A file that cannot be imported is treated the same way and its error returned.
//
// Thread: the stage's owner: the main loop, or the thread that renders the scene (then
// the reports to the pager's model hop to the main loop). loopStarted() from any thread.

#include <atomic>
#include <memory>
#include <string>

#include "app/dance/default_scene_view.h"
#include "app/dance/prepared_scene.h"
#include "platform/base/result.h"

namespace korvane {

class DancesPreviewViewModel;

class DanceSceneStage : public std::enable_shared_from_this<DanceSceneStage> {
  public:
    static constexpr const char* animationKey = "animationKey";

    static std::shared_ptr<DanceSceneStage> make(std::shared_ptr<DefaultSceneView> sceneView,
                                                 std::weak_ptr<DancesPreviewViewModel> model);

    // Stages the scene (see above). An error when nothing was staged.
    platform::Status stage(const PreparedScene& scene);
    // The body of the animation event at key time 0 for the staged dance.
    void loopStarted(const std::string& danceId);

    int64_t startCounter() const { return counter_->load(); }
    // The duration of one loop of the staged dance, seconds; 0 before the first staging.
    double loopDuration() const { return loopDuration_; }
    const std::shared_ptr<DefaultSceneView>& sceneView() const { return sceneView_; }

  private:
    // loopStarted() for the staging that counts with `counter`.
    void stagedLoopStarted(const std::shared_ptr<std::atomic<int64_t>>& counter,
                           const std::string& danceId);
    DanceSceneStage(std::shared_ptr<DefaultSceneView> sceneView,
                    std::weak_ptr<DancesPreviewViewModel> model);

    std::shared_ptr<DefaultSceneView> sceneView_;
    std::weak_ptr<DancesPreviewViewModel> model_;
    // Shared with the staged animation's event; a new one for each staging.
    std::shared_ptr<std::atomic<int64_t>> counter_ = std::make_shared<std::atomic<int64_t>>(0);
    double loopDuration_ = 0;
};

// The key under which a dance's animation file keeps its animation: "salsa.fbx" → "salsa-1".
std::string danceAnimationKey(const std::filesystem::path& animationURL);

}  // namespace korvane
