// Part of the app tests' entry: at the test program's end the app's work ends as it does at
// the app's own end (runWindowApp). Application::willTerminateNotification is posted: a
// production under way is cancelled there, its files removed, and its operations are left to
// wind down on their own threads, unwaited by the app (Application::leaveWorkToEndWithTheProcess),
// which then leaves with _exit. The main loop then runs what is left on it, and no scene view
// draws on while the process ends. A test program ends by returning from main, under the
// sanitizers' exit checks, so endTestProgram (test_program_end.h) goes on to wait for the work of
// every queue, the cancelled production's steps among it, before the exit-time destructors run.
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/system/application.h"
#include "platform/ui/scene/scene_view.h"
#include "tests/support/test_program_end.h"

namespace {

const bool appWorkEnds = [] {
    korvane::test::addProgramEnd([] {
        platform::dispatch::NotificationCenter::defaultCenter().post(
            platform::system::Application::willTerminateNotification);
        platform::dispatch::main().drain();
        platform::ui::SceneView::stopAllRendering();
    });
    return true;
}();

}  // namespace
