/*
 * Resolves the app's folders from environment variables and the user's home, and keeps one copy
 * for the whole process. When the app's home variable is set, every folder sits under it.
 * Otherwise each folder comes from an XDG variable or its fallback in the home folder, and the
 * videos folder can also come from user-dirs.dirs. current() resolves once under a mutex, and
 * reset() swaps in a new resolution without freeing the old one.
 */
#include "platform/storage/app_folders.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "korvane_build_info.h"
#include "platform/base/fatal.h"
#include "platform/base/user_home.h"

namespace platform::storage {

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The XDG folder `name` names when it holds an absolute path, else `fallback` in the user's
// home.
Result<fs::path> xdg(const char* name, const char* fallback) {
    auto value = environment(name);
    // An empty or relative value falls back to the home folder.
    if (!value.empty() && fs::path(value).is_absolute()) return fs::path(value);
    auto home = userHome();
    if (!home) return fail(home.error());
    return *home / fallback;
}

// XDG_VIDEOS_DIR is normally set in user-dirs.dirs rather than the environment.
Result<fs::path> videosFolder() {
    auto value = environment("XDG_VIDEOS_DIR");
    if (value.empty()) {
        auto config = xdg("XDG_CONFIG_HOME", ".config");
        if (!config) return fail(config.error());
        std::ifstream dirs(*config / "user-dirs.dirs");
        std::string line;
        // Every line that matches is read and the last one wins. Surrounding double quotes are
        // removed, and a leading $HOME is replaced by the home folder, so "$HOME/Movies" becomes
        // <home>/Movies.
        while (std::getline(dirs, line)) {
            const std::string key = "XDG_VIDEOS_DIR=";
            if (line.rfind(key, 0) != 0) continue;
            value = line.substr(key.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            const std::string homeToken = "$HOME";
            if (value.rfind(homeToken, 0) == 0) {
                auto home = userHome();
                if (!home) return fail(home.error());
                value = home->string() + value.substr(homeToken.size());
            }
        }
    }
    // A missing or relative result falls back to Videos in the home folder. In both cases the
    // app's own subfolder is appended.
    if (value.empty() || !fs::path(value).is_absolute()) {
        auto home = userHome();
        if (!home) return fail(home.error());
        return *home / "Videos" / "Korvane";
    }
    return fs::path(value) / "Korvane";
}

std::mutex gMutex;
AppFolders* gCurrent = nullptr;

}  // namespace

Result<AppFolders> AppFolders::resolve() {
    AppFolders folders;
    auto root = environment("KORVANE_HOME");
    if (!root.empty()) {
        // fs::absolute resolves a relative value against the working directory at the time of this
        // call.
        fs::path base = fs::absolute(root);
        folders.documents = base / "Documents";
        folders.caches = base / "Caches";
        folders.config = base / "Config";
        folders.data = base / "Data";
        folders.videos = base / "Videos" / "Korvane";
    } else {
        auto data = xdg("XDG_DATA_HOME", ".local/share");
        auto caches = xdg("XDG_CACHE_HOME", ".cache");
        auto config = xdg("XDG_CONFIG_HOME", ".config");
        auto videos = videosFolder();
        // One failing folder stops the whole resolution, with that folder's error in the message.
        for (const auto* folder : {&data, &caches, &config, &videos}) {
            if (!*folder) {
                return fail("No folder of the user's own for the app's files: " +
                            folder->error().message + ".");
            }
        }
        folders.documents = *data / "korvane" / "Documents";
        folders.data = *data / "korvane";
        folders.caches = *caches / "korvane";
        folders.config = *config / "korvane";
        folders.videos = *videos;
    }
    auto resources = environment("KORVANE_RESOURCES");
    // Without the override, resources come from a source-tree path fixed at build time.
    folders.resources =
        resources.empty() ? fs::path(KORVANE_SOURCE_DIR) / "resources" : fs::path(resources);
    return folders;
}

namespace {

// The folders the environment gives; a process without them cannot go on.
AppFolders resolvedOrStop() {
    auto folders = AppFolders::resolve();
    if (!folders) fatal(folders.error().message);
    return std::move(*folders);
}

}  // namespace

const AppFolders& AppFolders::current() {
    std::lock_guard lock(gMutex);
    // The folders are resolved on the first call, and a failure there is fatal. The object is
    // never freed, so a returned reference stays valid for as long as the process runs.
    if (!gCurrent) gCurrent = new AppFolders(resolvedOrStop());
    return *gCurrent;
}

void AppFolders::reset() {
    std::lock_guard lock(gMutex);
    // The old value is kept alive, and reachable (leak checkers see no leak): callers may
    // still hold references to it.
    static auto* retired = new std::vector<AppFolders*>();
    if (gCurrent) retired->push_back(gCurrent);
    // References taken from earlier current() calls still point at the retired value, not at the
    // new one.
    gCurrent = new AppFolders(resolvedOrStop());
}

}  // namespace platform::storage
