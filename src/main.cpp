// The korvane program. Without arguments it prints its version and the folders it uses, then
// opens the app in a desktop window (onboarding on the first run, then the tab bar) until the
// window is closed; it needs a display. `korvane produce ...` runs the app's main job
// headless: one dance video (see app/cli/produce_command.h). `korvane --headless` runs the
// start-up without a window and closes the app again.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/capture/capture_devices.h"
#include "app/cli/produce_command.h"
#include "app/core/logger.h"
#include "app/core/shell/app_startup.h"
#include "korvane_build_info.h"
#include "platform/base/stage_timings.h"
#include "platform/dispatch/main_loop.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/storage/app_folders.h"
#include "platform/ui/host/session_bus.h"

namespace {

void printFolders() {
    const auto& folders = platform::storage::AppFolders::current();
    std::cout << "Korvane " << KORVANE_VERSION << "\n"
              << "Documents: " << folders.documents.string() << "\n"
              << "Caches:    " << folders.caches.string() << "\n"
              << "Config:    " << folders.config.string() << "\n"
              << "Store:     " << folders.data.string() << "\n"
              << "Videos:    " << folders.videos.string() << "\n"
              << "Resources: " << folders.resources.string() << std::endl;
}

int openApp() {
    printFolders();
    korvane::loadCaptureDevices();  // the cameras the settings name
    return korvane::runWindowApp();
}

// The start-up without a window: the app launches, settles and closes again.
int startHeadless() {
    printFolders();
    auto app = korvane::HeadlessApp::start();
    app.settle();
    app.close();
    return 0;
}

// Descriptors 0, 1 and 2 are the standard streams for everything that writes to them (the
// log's console lines, the C and C++ streams); one the parent closed is /dev/null, so that
// nothing opened later takes its number and gets what was meant for that stream (standard
// output carries only the video's path). Call this before anything opens a file.
void openClosedStandardStreams() {
    for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened < 0) ::_exit(1);  // nowhere to say it: stopping is all that is left
        if (opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

// SIGINT and SIGTERM stop a production cleanly: they are blocked in every thread (call this
// before any thread starts, so all inherit the mask) and one thread waits for them and asks
// the production to stop. A second signal ends the process at once. A signal this process
// was started with ignored (a background job of a script, nohup) stays ignored: it is neither
// blocked nor waited for.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction inherited {};
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

void watchStopSignals(sigset_t signals, korvane::StopRequest& stop) {
    if (sigisemptyset(&signals)) return;  // both ignored: nothing to wait for
    std::thread([signals, &stop] {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) return;
        stop.request(signal);
        if (sigwait(&signals, &signal) == 0) ::_exit(128 + signal);
    }).detach();
}

// Standard output carries only the video's path, so that scripts can take it. What the app
// itself prints goes to standard error, or, while a progress bar owns the terminal, only its
// warnings and errors do (the log file keeps the app's entries either way).
int produce(const std::vector<std::string>& arguments, korvane::StopRequest& stop) {
    const int resultDescriptor = ::dup(STDOUT_FILENO);
    FILE* resultFile = resultDescriptor >= 0 ? ::fdopen(resultDescriptor, "w") : nullptr;
    if (!resultFile) {
        std::perror("korvane produce");
        return 1;
    }
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::cout.flush();
    const int chatter = terminal ? ::open("/dev/null", O_WRONLY) : ::dup(STDERR_FILENO);
    // The terminal still sees the app's warnings and errors, as the log file keeps them.
    if (terminal) korvane::appLogger().showWarningsOnStandardError(true);
    if (chatter >= 0) {
        ::dup2(chatter, STDOUT_FILENO);
        ::close(chatter);
    }
    std::ostringstream result;
    const int status = korvane::runProduceCommand(arguments, result, std::cerr, terminal, &stop);
    platform::StageTimings::writeReport();
    std::fputs(result.str().c_str(), resultFile);
    std::fclose(resultFile);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    openClosedStandardStreams();
    platform::StageTimings::markEntered();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool producing = !arguments.empty() && arguments.front() == "produce";
    sigset_t stopSignals{};
    if (producing) stopSignals = blockStopSignals();
    // Without a home of the user's own there is nowhere to keep settings, caches and the
    // store: the program stops rather than put them where other users can reach them.
    if (auto folders = platform::storage::AppFolders::resolve(); !folders) {
        std::cerr << "korvane: " << folders.error().message
                  << " Set HOME, or KORVANE_HOME for a folder of the app's own." << std::endl;
        return 1;
    }
    // Mesa keeps its shader cache with the app's other caches, not in ~/.cache.
    platform::scene::useShaderCacheFolder(platform::storage::AppFolders::current().caches /
                                          "mesa_shader_cache");
    // The window and the player start SDL once the app's threads run; where no session bus is
    // named, say so now, while this thread is the only one that reads the environment.
    platform::ui::nameNoSessionBusUnlessOneIsThere();
    platform::dispatch::main();  // this thread is the main thread
    // A production to its end, then exit: the heap keeps what the renderers free. The window
    // app (and its headless form) keeps glibc's own heap settings.
    if (producing) platform::scene::prepareProcessForRendering();
    if (arguments.empty()) return korvane::endProcess(openApp());
    if (arguments.size() == 1 && arguments.front() == "--headless")
        return korvane::endProcess(startHeadless());
    if (producing) {
        static korvane::StopRequest stop;  // outlives the watcher thread
        watchStopSignals(stopSignals, stop);
        return korvane::endProcess(produce({arguments.begin() + 1, arguments.end()}, stop));
    }
    std::cerr << "korvane: unknown command \"" << arguments.front() << "\"\n"
              << korvane::kProduceUsage << std::endl;
    return 2;
}
