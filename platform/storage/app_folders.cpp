#include "platform/storage/app_folders.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "korvane_build_info.h"

namespace platform::storage {

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path home() {
    auto value = environment("HOME");
    return value.empty() ? fs::path("/tmp") : fs::path(value);
}

fs::path xdg(const char* name, const char* fallback) {
    auto value = environment(name);
    if (!value.empty() && fs::path(value).is_absolute()) return value;
    return home() / fallback;
}

// XDG_VIDEOS_DIR is normally set in user-dirs.dirs rather than the environment.
fs::path videosFolder() {
    auto value = environment("XDG_VIDEOS_DIR");
    if (value.empty()) {
        std::ifstream dirs(xdg("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
        std::string line;
        while (std::getline(dirs, line)) {
            const std::string key = "XDG_VIDEOS_DIR=";
            if (line.rfind(key, 0) != 0) continue;
            value = line.substr(key.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            const std::string homeToken = "$HOME";
            if (value.rfind(homeToken, 0) == 0)
                value = home().string() + value.substr(homeToken.size());
        }
    }
    if (value.empty() || !fs::path(value).is_absolute()) return home() / "Videos" / "Korvane";
    return fs::path(value) / "Korvane";
}

std::mutex gMutex;
AppFolders* gCurrent = nullptr;

}  // namespace

AppFolders AppFolders::resolve() {
    AppFolders folders;
    auto root = environment("KORVANE_HOME");
    if (!root.empty()) {
        fs::path base = fs::absolute(root);
        folders.documents = base / "Documents";
        folders.caches = base / "Caches";
        folders.config = base / "Config";
        folders.data = base / "Data";
        folders.videos = base / "Videos" / "Korvane";
    } else {
        folders.documents = xdg("XDG_DATA_HOME", ".local/share") / "korvane" / "Documents";
        folders.data = xdg("XDG_DATA_HOME", ".local/share") / "korvane";
        folders.caches = xdg("XDG_CACHE_HOME", ".cache") / "korvane";
        folders.config = xdg("XDG_CONFIG_HOME", ".config") / "korvane";
        folders.videos = videosFolder();
    }
    auto resources = environment("KORVANE_RESOURCES");
    folders.resources =
        resources.empty() ? fs::path(KORVANE_SOURCE_DIR) / "resources" : fs::path(resources);
    return folders;
}

const AppFolders& AppFolders::current() {
    std::lock_guard lock(gMutex);
    if (!gCurrent) gCurrent = new AppFolders(resolve());
    return *gCurrent;
}

void AppFolders::reset() {
    std::lock_guard lock(gMutex);
    // The old value is kept alive: callers may still hold references to it.
    gCurrent = new AppFolders(resolve());
}

}  // namespace platform::storage
