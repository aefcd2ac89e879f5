#pragma once
// Waiting for a SceneView's frames. Frames take as long as the machine lets the render threads
// draw them: the waits hold for as long as the process's other threads (the render threads,
// the renderer's own) use processor time, and give up once they have stood still for the
// stall limit of progress_wait.h (a thread that is stuck). Main thread only.
//
// pumpMainWhileDrawing pumps the main loop, which takes the frames, until `done` holds; false
// when it gave up.
//
//   ASSERT_TRUE(korvane::test::pumpMainWhileDrawing(
//       [&] { return view->deliveredFrameCount() >= 3; }));
//
// takeFramesUnderWay takes every frame the view's render thread began before the call: a
// change queued through perform() runs on that thread only between frames, after the frame
// under way was handed to the main loop, so once the change has run, draining the main loop
// takes them all however slowly they were drawn (a sanitizer build draws several times
// slower). A frame delivered after it began after the call, and shows the changes queued
// before it. False when the render thread did not come round (it is stuck).
//
//   view->setHidden(true);
//   ASSERT_TRUE(korvane::test::takeFramesUnderWay(*view));
//   // no frame arrives from here on

#include <atomic>
#include <functional>
#include <memory>

#include "platform/dispatch/main_loop.h"
#include "platform/scene/scene.h"
#include "platform/ui/scene/scene_view.h"
#include "tests/support/progress_wait.h"
#include "tests/support/temp_home.h"

namespace korvane::test {

inline bool pumpMainWhileDrawing(const std::function<bool()>& done) {
    return pumpMainWhileAdvancing(
        done, [] { return double(otherThreadsWork()); }, kStallLimit);
}

inline bool takeFramesUnderWay(platform::ui::SceneView& view) {
    auto reached = std::make_shared<std::atomic<bool>>(false);
    view.perform([reached](platform::scene::Scene&) { *reached = true; });
    if (!pumpMainWhileDrawing([&] { return reached->load(); })) return false;
    // Not drain(): the render thread goes on handing over frames, and a main loop that takes
    // them no faster than they come would never be empty.
    runQueuedMainTasks();
    return true;
}

// Whether a SceneView's render thread has ended. watch() marks the view's thread (a change
// through perform(), so the view needs its scene); once marked() holds, ended() says whether
// that thread has ended since (its thread-local objects are gone). Any thread.
//
//   RenderThreadWatch thread;
//   thread.watch(*view);
//   ASSERT_TRUE(korvane::test::pumpMainWhileDrawing([&] { return thread.marked(); }));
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
