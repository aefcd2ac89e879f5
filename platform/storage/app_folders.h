#pragma once
// The app's folders. Everything lives under one root: $KORVANE_HOME when set (tests point
// it at a temporary folder), else the user's XDG folders. Resources are the files the app
// ships; $KORVANE_RESOURCES overrides where they are found.

#include <filesystem>

namespace platform::storage {

struct AppFolders {
    std::filesystem::path documents;  // the user's own files: scans, avatars
    std::filesystem::path caches;     // downloads and generated files that can be made again
    std::filesystem::path config;     // user defaults and credentials
    std::filesystem::path data;       // the object store
    std::filesystem::path videos;     // the photo library: finished videos
    std::filesystem::path resources;  // what the app ships (read-only)

    // Resolves the folders from the environment now. Creates none of them.
    static AppFolders resolve();
    // The folders of this process, resolved on first use and then fixed.
    static const AppFolders& current();
    // Resolves again (tests that change KORVANE_HOME call this).
    static void reset();
};

}  // namespace platform::storage
