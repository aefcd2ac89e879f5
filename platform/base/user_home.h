#pragma once
// The user's home folder, where the user's own XDG folders are when the environment names
// none: $HOME when it holds an absolute path, else the folder of this user's entry in the
// password database (the real user id's). Never a folder that other users share, such as
// /tmp: with neither, it fails and the caller has no folder of the user's own to keep
// files in.
//
// Fails when $HOME is unset, empty or relative and the password database has no entry with a
// home folder for this user; the message says both ("HOME is not set and user 54321 has no
// entry in the password database").
//
// Any thread; reads the environment and the password database at each call.
//
//   auto home = platform::userHome();
//   if (!home) return fail("No folder of the user's own: " + home.error().message);

#include <filesystem>

#include "platform/base/result.h"

namespace platform {

Result<std::filesystem::path> userHome();

}  // namespace platform
