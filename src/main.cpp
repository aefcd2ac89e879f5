// The korvane program: prints its version and the folders it uses, then starts the app
// without a window and closes it again.
#include <iostream>

#include "app/core/app_startup.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"

int main() {
    platform::dispatch::main();  // this thread is the main thread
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
