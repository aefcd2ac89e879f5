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

}  // namespace korvane::test
