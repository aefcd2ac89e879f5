// Ends the window app while a video production it started ahead (as the preview starts one) is
// under way on lowered threads that the machine does not run again: once the production has
// drawn and encoded its first frame, its recording's thread is held there for good, as a busy
// machine holds a thread of low priority. The app then ends one way, WAY:
//   quit       quitApp(), as the developer menu does
//   terminate  SIGTERM, which the window takes as its closing
//   display    its display goes away: the test kills it once this program has said "held"
//   destroyed  another program destroys its window: the test does, once it has said "held"
// and the program ends as korvane does (endProcess), in the home KORVANE_HOME names, on the
// display DISPLAY names.
//
// Standard output: "held" once the production is held; once runWindowApp has returned (the
// held thread still held), "files left: N" with the movies and staged files then in the
// records, and "production cancelled: yes" (or "no"). Standard error: what the app writes there,
// with one line of this program's own while the app's end takes the screens away, "the app's end
// wrote this", standing for what the end's parts write there (a sound library as its device
// closes, say).
//
// Usage: window-end-during-production quit|terminate|display|destroyed
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "app/core/settings.h"
#include "app/core/shell/app_startup.h"
#include "app/dance/record_settings.h"
#include "app/dance/video_generation_model.h"
#include "platform/cloud/analytics_services.h"
#include "platform/cloud/analytics_sink.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/thread_priority.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/staged_file.h"
#include "platform/system/application.h"
#include "platform/system/user_notifications.h"
#include "tests/support/production_fixture.h"
#include "tests/support/startup_home.h"

namespace fs = std::filesystem;
namespace dispatch = platform::dispatch;
using namespace korvane;

namespace {

enum class Way { quit, terminate, display, destroyed };

// The movies and staged files in the records folder.
std::vector<std::string> recordsLeft() {
    std::vector<std::string> names;
    auto movie = RecordSettings::scene().outputURL();
    if (!movie) return names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(movie->parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".mp4") ||
            name.find(platform::storage::StagedFile::kNameMarker) != std::string::npos)
            names.push_back(name);
    }
    return names;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer: this program holds the recording's thread for good, so the render
// workers that thread owns are never joined, and the process ends with them on purpose. TSan
// would take them for leaked threads at the exit and end the program with its own status; its
// race and lock reports stay on.
extern "C" const char* __tsan_default_options() {
    return "report_thread_leaks=0";
}
#endif

int main(int argc, char** argv) {
    const std::string way = argc == 2 ? argv[1] : "";
    if (way != "quit" && way != "terminate" && way != "display" && way != "destroyed") {
        std::fprintf(stderr,
                     "usage: window-end-during-production quit|terminate|display|destroyed\n");
        return 2;
    }
    const Way ending = way == "quit"        ? Way::quit
                       : way == "terminate" ? Way::terminate
                       : way == "display"   ? Way::display
                                            : Way::destroyed;
    dispatch::main();  // this thread is the main thread
    platform::scene::useShaderCacheFolder(platform::storage::AppFolders::current().caches /
                                          "mesa_shader_cache");
    // The stand-ins as in a new launch, keeping what they would send to themselves.
    test::resetStandIns();
    Settings::reload();
    platform::cloud::Analytics::shared().setSink(std::make_shared<platform::cloud::MemorySink>());
    platform::cloud::Attribution::shared().setSink(std::make_shared<platform::cloud::MemorySink>());
    platform::cloud::ProductAnalytics::shared().setSink(
        std::make_shared<platform::cloud::MemorySink>());
    platform::system::UserNotificationCenter::current().setPresenter(
        [](const platform::system::NotificationContent&) {});

    // The production's avatar and dance, with the resources the fixture needs in a folder of
    // its own that also holds the shipped ones the window app needs.
    const fs::path shipped = platform::storage::AppFolders::current().resources;
    test::ProductionFixture fixture(platform::storage::AppFolders::current().documents / "fixture");
    const fs::path resources = platform::storage::AppFolders::current().resources;
    for (const auto& entry : fs::directory_iterator(shipped)) {
        std::error_code exists;
        fs::create_symlink(entry.path(), resources / entry.path().filename(), exists);
    }
    auto production = VideoGenerationModel::make({fixture.preparedScene()});
    // Never let go: the held thread stays inside one of these calls until the process ends.
    auto& subscriptions = *new platform::CancellableSet;
    new std::shared_ptr<VideoGenerationModel>(production);
    // Heard on the recording's own thread after each frame: from the first one on it never
    // goes on. The main loop then ends the app (or the test takes its display or its window
    // away).
    subscriptions.insert(production->currentProgress.publisher().sink([ending](const double& p) {
        if (p <= 0) return;
        say("held");
        if (ending == Way::quit || ending == Way::terminate) {
            dispatch::main().async([ending] {
                if (ending == Way::quit) {
                    quitApp();
                } else {
                    ::kill(::getpid(), SIGTERM);
                }
            });
        }
        std::promise<void> never;
        never.get_future().wait();
    }));
    subscriptions.insert(dispatch::NotificationCenter::defaultCenter().addObserver(
        platform::system::Application::sceneDidEnterBackgroundNotification,
        [](const dispatch::Notification&) {
            std::fprintf(stderr, "the app's end wrote this\n");
            std::fflush(stderr);
        }));

    // Started ahead once the app's screens are up, as the preview starts it.
    std::function<void()> startOnceUp = [&] {
        if (!runningRootScreen()) {
            dispatch::main().asyncAfter(std::chrono::milliseconds(10), [&] { startOnceUp(); });
            return;
        }
        production->start(dispatch::ThreadPriority::background);
    };
    dispatch::main().async([&] { startOnceUp(); });
    const int status = runWindowApp();

    const auto left = recordsLeft();
    std::string line = "files left: " + std::to_string(left.size());
    for (const auto& name : left) line += " " + name;
    say(line);
    say(std::string("production cancelled: ") + (production->alreadyStarted() ? "no" : "yes"));
    return endProcess(status);
}
