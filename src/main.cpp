// The korvane program: prints its version and the folders it uses.
#include <iostream>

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
              << "Resources: " << folders.resources.string() << "\n";
    return 0;
}
