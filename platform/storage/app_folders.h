#pragma once
// The app's folders. Everything lives under one root: $KORVANE_HOME when set (tests point
// it at a temporary folder), else the user's XDG folders: those the environment names with
// an absolute path, the rest in the user's home (platform/base/user_home.h: $HOME, else the
// user's entry in the password database; never a folder other users share). Resources are
// the files the app ships; $KORVANE_RESOURCES overrides where they are found.
//
// Fails when the folders are the user's XDG folders and the user has no home folder. A
// program asks resolve() first and stops with its message; current() stops the process
// (fatal) when there are no folders.

#include <filesystem>

#include "platform/base/result.h"

namespace platform::storage {

struct AppFolders {
    std::filesystem::path documents;  // the user's own files: scans, avatars
    std::filesystem::path caches;     // downloads and generated files that can be made again
    std::filesystem::path config;     // user defaults and credentials
    std::filesystem::path data;       // the object store
    std::filesystem::path videos;     // the photo library: finished videos
    std::filesystem::path resources;  // what the app ships (read-only)

    // Resolves the folders from the environment now. Creates none of them. Fails when the
    // user has no home folder for the folders that belong there.
    static Result<AppFolders> resolve();
    // The folders of this process, resolved on first use and then fixed. Any thread.
    static const AppFolders& current();
    // Resolves again (tests that change KORVANE_HOME call this).
    static void reset();
};

}  // namespace platform::storage
