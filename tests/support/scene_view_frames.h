#pragma once
// Takes every frame a SceneView's render thread began before the call: a change queued through
// perform() runs on that thread only between frames, after the frame under way was handed to
// the main loop, so once the change has run, draining the main loop takes them all however
// slowly they were drawn (a sanitizer build draws several times slower). Main thread only;
// false when the render thread did not come round within the time-out (it is stuck).
//
//   view->setHidden(true);
//   ASSERT_TRUE(korvane::test::takeFramesUnderWay(*view));
//   // no frame arrives from here on

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/dispatch/main_loop.h"
#include "platform/scene/scene.h"
#include "platform/ui/scene/scene_view.h"

namespace korvane::test {

inline bool takeFramesUnderWay(platform::ui::SceneView& view,
                               std::chrono::seconds timeout = std::chrono::seconds(20)) {
    auto reached = std::make_shared<std::atomic<bool>>(false);
    view.perform([reached](platform::scene::Scene&) { *reached = true; });
    if (!platform::dispatch::main().runUntil([&] { return reached->load(); }, timeout))
        return false;
    platform::dispatch::main().drain();
    return true;
}

// Whether a SceneView's render thread has ended. watch() marks the view's thread (a change
// through perform(), so the view needs its scene); once marked() holds, ended() says whether
// that thread has ended since (its thread-local objects are gone). Any thread.
//
//   RenderThreadWatch thread;
//   thread.watch(*view);
//   ASSERT_TRUE(dispatch::main().runUntil([&] { return thread.marked(); }, 20s));
//   ...
//   EXPECT_TRUE(thread.ended());
class RenderThreadWatch {
  public:
    void watch(platform::ui::SceneView& view) {
        view.perform([state = state_](platform::scene::Scene&) {
            thread_local Mark mark;
            mark.state = state;
            *state = State::running;
        });
    }
    bool marked() const { return *state_ != State::unmarked; }
    bool ended() const { return *state_ == State::ended; }

  private:
    enum class State { unmarked, running, ended };
    struct Mark {
        std::shared_ptr<std::atomic<State>> state;
        ~Mark() {
            if (state) *state = State::ended;
        }
    };
    std::shared_ptr<std::atomic<State>> state_ =
        std::make_shared<std::atomic<State>>(State::unmarked);
};

}  // namespace korvane::test
