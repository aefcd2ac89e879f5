// The korvane program. Without arguments it prints its version and the folders it uses,
// then starts the app without a window and closes it again. `korvane produce ...` runs the
// app's main job headless: one dance video (see app/screens/produce_command.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/app_startup.h"
#include "app/screens/produce_command.h"
#include "korvane_build_info.h"
#include "platform/dispatch/main_loop.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/storage/app_folders.h"

namespace {

int showFolders() {
    const auto& folders = platform::storage::AppFolders::current();
    std::cout << "Korvane " << KORVANE_VERSION << "\n"
              << "Documents: " << folders.documents.string() << "\n"
              << "Caches:    " << folders.caches.string() << "\n"
              << "Config:    " << folders.config.string() << "\n"
              << "Store:     " << folders.data.string() << "\n"
              << "Videos:    " << folders.videos.string() << "\n"
              << "Resources: " << folders.resources.string() << std::endl;

    auto app = korvane::HeadlessApp::start();
    app.settle();
    app.close();
    return 0;
}

// Standard output carries only the video's path, so that scripts can take it. What the app
// itself prints goes to standard error, or nowhere while a progress bar owns the terminal
// (the log file keeps the app's entries either way).
int produce(const std::vector<std::string>& arguments) {
    const int resultDescriptor = ::dup(STDOUT_FILENO);
    FILE* resultFile = resultDescriptor >= 0 ? ::fdopen(resultDescriptor, "w") : nullptr;
    if (!resultFile) {
        std::perror("korvane produce");
        return 1;
    }
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::cout.flush();
    const int chatter = terminal ? ::open("/dev/null", O_WRONLY) : ::dup(STDERR_FILENO);
    if (chatter >= 0) {
        ::dup2(chatter, STDOUT_FILENO);
        ::close(chatter);
    }
    std::ostringstream result;
    const int status = korvane::runProduceCommand(arguments, result, std::cerr, terminal);
    std::fputs(result.str().c_str(), resultFile);
    std::fclose(resultFile);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    platform::dispatch::main();  // this thread is the main thread
    platform::scene::prepareProcessForRendering();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return showFolders();
    if (arguments.front() == "produce") return produce({arguments.begin() + 1, arguments.end()});
    std::cerr << "korvane: unknown command \"" << arguments.front() << "\"\n"
              << korvane::kProduceUsage << std::endl;
    return 2;
}
